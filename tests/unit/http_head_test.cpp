// Browser mode's reading of requests: where a head ends and which limit it
// passes, what a head says, and how its body is framed and decoded.
#include <gtest/gtest.h>

#include <string>

#include "ui/chunked_body.h"
#include "ui/http_head.h"

namespace tarvolin::ui {
namespace {

// Builds n distinct fields X-0, X-1 and so on, each 8 bytes with its CRLF while n stays below 11,
// to bring a head up to or past the field limit.
std::string Fields(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "X-" + std::to_string(i) + ": v\r\n";
  return out;
}

TEST(HttpHeadTest, FindsTheEndOfAHeadWithinItsLimits) {
  // The request's Host line counts as a field, so get plus Fields(3) is exactly 4 fields and
  // Fields(4) is one too many. maxLine judges only the request line in these cases: the overlong
  // field lines below come back as kTooLarge, from the 256-byte total.
  const HeadLimits limits{.maxLine = 64, .maxBytes = 256, .maxFields = 4};
  struct Case {
    const char* name;
    std::string received;
    HeadScan want;
    // Checked only for kComplete. It counts every byte through the blank line that ends the head
    // and none of the body.
    std::size_t size = 0;
  };
  const std::string get = "GET / HTTP/1.1\r\nHost: a\r\n";
  // The numbers traced: get is 25 bytes, so a head followed by BODY ends at 27. The bare-LF head
  // is 15+8+1 = 24. Leading blank lines are counted (4+25+2 = 31) and also count toward maxBytes,
  // which is why 300 newlines are too large. A request line of 55 bytes is still kMore, while one
  // of 75 is refused even before its line end arrives.
  const Case cases[] = {
      {"whole head with a body after it", get + "\r\nBODY", HeadScan::kComplete, get.size() + 2},
      {"bare line feeds", "GET / HTTP/1.1\nHost: a\n\n", HeadScan::kComplete, 24},
      {"blank lines before the request line", "\r\n\r\n" + get + "\r\n", HeadScan::kComplete,
       get.size() + 6},
      {"not ended yet", get, HeadScan::kMore},
      {"a request line in progress", "GET /" + std::string(50, 'a'), HeadScan::kMore},
      {"a request line past its limit", "GET /" + std::string(70, 'a'), HeadScan::kLineTooLong},
      {"an ended request line past its limit", "GET /" + std::string(70, 'a') + "\r\n",
       HeadScan::kLineTooLong},
      {"fields at the limit", get + Fields(3) + "\r\n", HeadScan::kComplete,
       get.size() + Fields(3).size() + 2},
      {"one field too many, before the end", get + Fields(4), HeadScan::kTooManyFields},
      {"a field past the size", get + "X: " + std::string(300, 'v'), HeadScan::kTooLarge},
      {"a complete head past the size", get + "X: " + std::string(230, 'v') + "\r\n\r\n",
       HeadScan::kTooLarge},
      {"endless blank lines", std::string(300, '\n'), HeadScan::kTooLarge},
  };
  for (const Case& c : cases) {
    const HeadFound found = FindHead(c.received, limits);
    EXPECT_EQ(found.scan, c.want) << c.name;
    if (c.want == HeadScan::kComplete) {
      EXPECT_EQ(found.size, c.size) << c.name;
    }
  }
}

TEST(HttpHeadTest, ParsesStrictlyAndRefusesWhatCouldBeReadTwoWays) {
  // The query has two token entries and a valueless flag. Origin has no blank after its colon and
  // a trailing blank, and X-Empty has an empty value.
  Result<HttpHead> head = ParseHead(
      "POST /call/navigate?token=ab%2Fc+d&token=second&flag HTTP/1.1\r\n"
      "Host: 127.0.0.1:8\r\nOrigin:http://127.0.0.1:8 \r\nX-Empty:\r\n\r\n");
  ASSERT_TRUE(head) << head.error().message();
  EXPECT_EQ(head->method, "POST");
  EXPECT_EQ(head->path, "/call/navigate");
  // Param returns the first occurrence, percent-decoded with + read as a blank; a name without =
  // gives "", and an absent name gives nullopt.
  EXPECT_EQ(head->Param("token"), "ab/c d") << "the first, decoded";
  EXPECT_EQ(head->Param("flag"), "");
  EXPECT_EQ(head->Param("none"), std::nullopt);
  // Field looks up a lower-case name, returns nullptr when absent, and holds the value with its
  // surrounding blanks removed.
  ASSERT_NE(head->Field("origin"), nullptr);
  EXPECT_EQ(*head->Field("origin"), "http://127.0.0.1:8");
  EXPECT_EQ(*head->Field("x-empty"), "");
  // HTTP/1.1 without a Connection field keeps the connection open.
  EXPECT_TRUE(head->KeepAlive());

  struct Case {
    const char* name;
    std::string head;
  };
  const Case bad[] = {
      {"no Host", "GET / HTTP/1.1\r\n\r\n"},
      {"two Hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n"},
      {"folded line", "GET / HTTP/1.1\r\nHost: a\r\nX: 1\r\n 2\r\n\r\n"},
      {"blank before the colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n"},
      {"control character in a value", "GET / HTTP/1.1\r\nHost: a\r\nX: a\x01" "b\r\n\r\n"},
      {"no colon", "GET / HTTP/1.1\r\nHost: a\r\nX\r\n\r\n"},
      {"two blanks in the request line", "GET  / HTTP/1.1\r\nHost: a\r\n\r\n"},
      {"absolute target", "GET http://a/ HTTP/1.1\r\nHost: a\r\n\r\n"},
      {"another version", "GET / HTTP/2.0\r\nHost: a\r\n\r\n"},
      {"space in the target", "GET /a b HTTP/1.1\r\nHost: a\r\n\r\n"},
  };
  // Each head is refused outright rather than read one way, including obs-fold continuation lines
  // and a blank between a field name and its colon.
  for (const Case& c : bad) EXPECT_FALSE(ParseHead(c.head)) << c.name;

  struct Alive {
    const char* head;
    bool want;
  };
  // Connection is read as a comma list, case-insensitively, so any close token ends the
  // connection. HTTP/1.0 closes unless it asks for keep-alive. A 1.0 head without Host still
  // parses, since each ParseHead result here is dereferenced.
  const Alive alive[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nHost: a\r\nConnection: Upgrade, Close\r\n\r\n", false},
      {"GET / HTTP/1.0\r\n\r\n", false},
      {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
  };
  for (const Alive& a : alive) EXPECT_EQ(ParseHead(a.head)->KeepAlive(), a.want) << a.head;
}

// Framing is decided from the parsed fields and a body limit of 1000 alone, without reading any
// body bytes.
TEST(HttpHeadTest, FramesABodyFromItsFieldsAlone) {
  struct Case {
    const char* name;
    std::string fields;
    BodyKind want;
    std::size_t length = 0;
  };
  // Repeated Content-Length values are accepted only when all are equal, even inside a comma list.
  // 1001 is kTooLarge and still reports its length, the 18-digit value is too large, but the
  // 19-digit one is malformed. Chunked is matched case-insensitively, any other coding is
  // unsupported, and a coding plus a length is refused.
  const Case cases[] = {
      {"no body", "", BodyKind::kLength, 0},
      {"a length", "Content-Length: 100\r\n", BodyKind::kLength, 100},
      {"the same length twice", "Content-Length: 7\r\nContent-Length: 7, 7\r\n", BodyKind::kLength,
       7},
      {"the limit", "Content-Length: 1000\r\n", BodyKind::kLength, 1000},
      {"one past the limit", "Content-Length: 1001\r\n", BodyKind::kTooLarge, 1001},
      {"a huge length", "Content-Length: 999999999999999999\r\n", BodyKind::kTooLarge},
      {"too many digits", "Content-Length: 9999999999999999999\r\n", BodyKind::kBad},
      {"two lengths", "Content-Length: 1\r\nContent-Length: 2\r\n", BodyKind::kBad},
      {"a signed length", "Content-Length: +1\r\n", BodyKind::kBad},
      {"chunked", "Transfer-Encoding: Chunked\r\n", BodyKind::kChunked},
      {"another coding", "Transfer-Encoding: gzip, chunked\r\n", BodyKind::kUnsupported},
      {"a coding and a length", "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n",
       BodyKind::kBad},
  };
  for (const Case& c : cases) {
    Result<HttpHead> head = ParseHead("POST /x HTTP/1.1\r\nHost: a\r\n" + c.fields + "\r\n");
    ASSERT_TRUE(head) << c.name;
    const BodyFraming framing = FrameBody(*head, 1000);
    EXPECT_EQ(framing.kind, c.want) << c.name;
    // A zero length in the table means "not checked", so the huge-length case leaves its length
    // unexamined.
    if (c.length != 0) {
      EXPECT_EQ(framing.length, c.length) << c.name;
    }
  }
}

TEST(ChunkedBodyTest, DecodesPieceByPieceAndRefusesAChunkPastTheLimitFromItsSize) {
  struct Case {
    const char* name;
    std::string sent;
    ChunkedBody::State want;
    std::string body;
    std::string rest;
  };
  // Chunk extensions after ';' are ignored, bare LF line ends and trailers are accepted, and hex
  // sizes may be upper case. The limit of 26 covers the whole decoded body: 16 bytes pass, and the
  // next chunk of size b (11) would make 27. So that chunk is refused as soon as its size line is
  // read, with only the first 16 bytes in body. An overlong size line or trailer section is
  // malformed, not too large.
  const Case cases[] = {
      {"two chunks", "3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\n\r\nNEXT", ChunkedBody::State::kDone,
       "abcde", "NEXT"},
      {"trailers", "1\nx\n0\nX-T: 1\n\n", ChunkedBody::State::kDone, "x", ""},
      {"upper-case size", "A\r\n0123456789\r\n0\r\n\r\n", ChunkedBody::State::kDone, "0123456789",
       ""},
      {"at the limit", "10\r\n" + std::string(16, 'a') + "\r\n0\r\n\r\n", ChunkedBody::State::kDone,
       std::string(16, 'a'), ""},
      {"past the limit, before its data", "10\r\n" + std::string(16, 'a') + "\r\nb\r\n",
       ChunkedBody::State::kTooLarge, std::string(16, 'a'), ""},
      {"a huge chunk", "fffffffffffffff\r\n", ChunkedBody::State::kTooLarge, "", ""},
      {"not hex", "xyz\r\n", ChunkedBody::State::kBad, "", ""},
      {"no size", "\r\n", ChunkedBody::State::kBad, "", ""},
      {"data longer than its size", "2\r\nabc\r\n", ChunkedBody::State::kBad, "ab", ""},
      {"an endless size line", std::string(2000, '1'), ChunkedBody::State::kBad, "", ""},
      {"endless trailers", "0\r\n" + std::string(9000, 'x'), ChunkedBody::State::kBad, "", ""},
  };
  for (const Case& c : cases) {
    // All at once, and one byte at a time: the same outcome (fed bytewise,
    // nothing follows the body).
    for (bool bytewise : {false, true}) {
      // Each pass gets a fresh reader, since a reader keeps its position in the chunk stream
      // between Feed calls.
      ChunkedBody reader(26);
      std::string in;
      std::string body;
      ChunkedBody::State state = ChunkedBody::State::kMore;
      if (bytewise) {
        for (char ch : c.sent) {
          in.push_back(ch);
          // Feed appends decoded bytes to body and removes the bytes it consumed from in. That is
          // why in holds only the bytes after the body once the state is kDone.
          state = reader.Feed(in, body);
          if (state != ChunkedBody::State::kMore) break;
        }
      } else {
        in = c.sent;
        state = reader.Feed(in, body);
      }
      EXPECT_EQ(state, c.want) << c.name << (bytewise ? " (bytewise)" : "");
      EXPECT_EQ(body, c.body) << c.name << (bytewise ? " (bytewise)" : "");
      // The rest is compared only for the whole-input pass, because the bytewise loop stops
      // feeding at the first final state.
      if (state == ChunkedBody::State::kDone && !bytewise) {
        EXPECT_EQ(in, c.rest) << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace tarvolin::ui
