/*
 * Reads an HTTP/1.x request head in three steps. FindHead scans raw received bytes for the blank
 * line ending the head, enforcing line, byte and field-count limits without copying. ParseHead
 * gets only those first `size` bytes, splits them into lines and checks the request line, each
 * field and the Host count strictly. FrameBody then decides the body's framing from the parsed
 * fields alone. HttpHead's Field, Param and KeepAlive read the stored fields and raw query on each
 * call.
 */
#include "ui/http_head.h"

#include <algorithm>
#include <cctype>

namespace tarvolin::ui {
namespace {

// RFC 9110 "tchar": the characters of methods and field names.
bool IsTokenChar(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsToken(std::string_view s) {
  // An empty name fails here, so a field line such as ": x" is refused.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return IsTokenChar(static_cast<unsigned char>(c));
  });
}

// A field value: visible characters, blanks and anything above ASCII; no
// control character but a tab.
bool IsFieldValue(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes 0x80 and above pass, so UTF-8 values are kept; NUL, CR, LF and DEL (0x7F) are refused.
    return c == '\t' || (c >= 0x20 && c != 0x7F);
  });
}

// A request target: visible ASCII only.
bool IsTarget(std::string_view s) {
  return !s.empty() && s.front() == '/' && std::all_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c > 0x20 && c < 0x7F;
  });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Escapes need two hex digits: "a%41+b" gives "aA b", while "%4" and "%zz" stay as written. A
// decoded byte may be any value, NUL included.
std::string Decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 &&
               HexValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The lines of a head, each without its CR LF (or LF).
std::vector<std::string_view> Lines(std::string_view head) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < head.size()) {
    std::size_t end = head.find('\n', pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

}  // namespace

// Only the request line is held to maxLine; field lines are bounded by maxBytes and counted
// against maxFields.
HeadFound FindHead(std::string_view received, const HeadLimits& limits) {
  std::size_t pos = 0;
  std::size_t fields = 0;
  bool requestLine = false;
  for (;;) {
    const std::size_t end = received.find('\n', pos);
    if (end == std::string_view::npos) {
      // Only an unfinished request line can be too long; an unfinished field line waits until the
      // total exceeds maxBytes.
      if (!requestLine && received.size() - pos > limits.maxLine) return {HeadScan::kLineTooLong};
      if (received.size() > limits.maxBytes) return {HeadScan::kTooLarge};
      return {HeadScan::kMore};
    }
    const std::size_t next = end + 1;
    // Blank lines before the request line count here too, so a head ending at byte 16385 under a
    // 16384 limit is too large even when complete.
    if (next > limits.maxBytes) return {HeadScan::kTooLarge};
    std::string_view line = received.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!requestLine) {
      if (!line.empty()) {
        if (line.size() > limits.maxLine) return {HeadScan::kLineTooLong};
        requestLine = true;
      }
    } else if (line.empty()) {
      // The size reaches just past the blank line's LF, so the caller can erase exactly the head
      // and keep what follows.
      return {HeadScan::kComplete, next};
    } else if (++fields > limits.maxFields) {
      return {HeadScan::kTooManyFields};
    }
    pos = next;
  }
}

// Names are stored lower-cased, so a mixed-case argument never matches.
const std::string* HttpHead::Field(std::string_view lowerName) const {
  for (const auto& [name, value] : fields) {
    if (name == lowerName) return &value;
  }
  return nullptr;
}

// For query "a=1&b&a=2", "a" gives "1", "b" gives "" (no '='), and "c" gives nullopt. Names
// compare after decoding.
std::optional<std::string> HttpHead::Param(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    if (Decode(pair.substr(0, eq)) != name) continue;
    return eq == std::string_view::npos ? std::string() : Decode(pair.substr(eq + 1));
  }
  return std::nullopt;
}

bool HttpHead::KeepAlive() const {
  const std::string* connection = Field("connection");
  // Options are lower-cased, split on commas and trimmed: "Upgrade, Close" on HTTP/1.1 closes.
  const std::string options = connection ? Lower(*connection) : std::string();
  const auto says = [&](std::string_view option) {
    std::string_view rest = options;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      if (Trim(rest.substr(0, comma)) == option) return true;
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return false;
  };
  return http10 ? says("keep-alive") : !says("close");
}

Result<HttpHead> ParseHead(std::string_view text) {
  std::vector<std::string_view> lines = Lines(text);
  auto line = lines.begin();
  while (line != lines.end() && line->empty()) ++line;
  if (line == lines.end()) return Fail("no request line");

  HttpHead head;
  const std::string_view request = *line++;
  const std::size_t sp1 = request.find(' ');
  const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : request.find(' ', sp1 + 1);
  // Exactly two spaces are allowed, so "GET  / HTTP/1.1" (two spaces) fails as its version part
  // holds a space.
  if (sp2 == std::string_view::npos || request.find(' ', sp2 + 1) != std::string_view::npos) {
    return Fail("malformed request line");
  }
  const std::string_view method = request.substr(0, sp1);
  const std::string_view target = request.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = request.substr(sp2 + 1);
  if (!IsToken(method)) return Fail("malformed method");
  if (!IsTarget(target)) return Fail("malformed target");
  if (version == "HTTP/1.0") {
    head.http10 = true;
  } else if (version != "HTTP/1.1") {
    return Fail("unsupported version");
  }
  head.method = std::string(method);
  const std::size_t question = target.find('?');
  head.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) head.query = std::string(target.substr(question + 1));

  // Parsing stops at the first empty line.
  for (; line != lines.end() && !line->empty(); ++line) {
    // A folded line (one that starts with a blank) is refused, as is any
    // blank before the colon: both have let requests be read two ways.
    const std::size_t colon = line->find(':');
    if (colon == std::string_view::npos || !IsToken(line->substr(0, colon))) {
      return Fail("malformed header field");
    }
    const std::string_view value = Trim(line->substr(colon + 1));
    if (!IsFieldValue(value)) return Fail("malformed header field");
    head.fields.emplace_back(Lower(line->substr(0, colon)), std::string(value));
  }
  const auto hosts = std::count_if(head.fields.begin(), head.fields.end(),
                                   [](const auto& f) { return f.first == "host"; });
  // HTTP/1.1 needs exactly one Host field; HTTP/1.0 allows none or one.
  if (hosts > 1 || (hosts == 0 && !head.http10)) return Fail("one Host field is required");
  return head;
}

BodyFraming FrameBody(const HttpHead& head, std::size_t maxBody) {
  std::optional<std::size_t> length;
  std::optional<std::string> coding;
  for (const auto& [name, value] : head.fields) {
    if (name == "transfer-encoding") {
      // Repeated Transfer-Encoding fields are joined into one comma list, so "gzip" then "chunked"
      // reads as "gzip,chunked".
      coding = coding ? *coding + "," + value : value;
      continue;
    }
    if (name != "content-length") continue;
    // Several fields, or a list in one, must all say the same.
    std::string_view rest = value;
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string_view item = Trim(rest.substr(0, comma));
      // Items must be 1 to 18 digits, so "", "+5" and "-1" are bad, and any value stays below
      // 10^18, within a 64-bit size_t.
      if (item.empty() || item.size() > 18 ||
          !std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return {BodyKind::kBad};
      }
      std::size_t n = 0;
      for (char c : item) n = n * 10 + static_cast<std::size_t>(c - '0');
      // "5, 5" gives 5; "5, 6", or a second field saying 6, is bad.
      if (length && *length != n) return {BodyKind::kBad};
      length = n;
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
    }
  }
  if (coding) {
    // Both framings at once have let requests be read two ways: refused.
    if (length) return {BodyKind::kBad};
    // Only a lone "chunked" in any case is taken; "gzip, chunked", or any coding on HTTP/1.0, is
    // unsupported.
    if (head.http10 || Lower(Trim(*coding)) != "chunked") return {BodyKind::kUnsupported};
    return {BodyKind::kChunked};
  }
  // Neither field means an empty body.
  if (!length) return {BodyKind::kLength, 0};
  // The declared length is returned with kTooLarge.
  if (*length > maxBody) return {BodyKind::kTooLarge, *length};
  return {BodyKind::kLength, *length};
}

}  // namespace tarvolin::ui
