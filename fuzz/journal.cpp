// The action journal "actions.jsonl": one record per line
// (actions::DecodeRecord) and the reading of a whole file (Log::Read). The
// first byte picks:
//   even: the input is one line; a record that reads writes back to one
//         line without raw line breaks or HTML-significant characters, that
//         reads to the same record and writes to the same line;
//   odd:  the input is the file, optionally after a run of blanks long
//         enough to cross the read buffer or to reach the 1 MiB line limit;
//         Read must give what splitting the file at line feeds gives.
#include <cstdlib>
#include <string>
#include <vector>

#include "actions/journal.h"
#include "support.h"

using namespace tarvolin;
using actions::Record;

namespace {

void Line(std::string_view line) {
  Result<Record> r = actions::DecodeRecord(line);
  if (!r) return;
  const std::string encoded = actions::EncodeRecord(*r);
  for (std::string_view raw : {"\n", "\r", "<", ">", "&", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    FUZZ_CHECK(encoded.find(raw) == std::string::npos, "a raw " + std::string(raw) + " in " + encoded);
  }
  Result<Record> again = actions::DecodeRecord(encoded);
  FUZZ_CHECK(again.has_value(), "an encoded record does not read: " + encoded);
  FUZZ_CHECK(*again == *r, "a record changed through its line: " + encoded);
  FUZZ_CHECK(actions::EncodeRecord(*again) == encoded, "encoding is not stable: " + encoded);
}

// What Read(n) must find in `content`.
actions::Log::ReadResult Expected(std::string_view content, int n) {
  actions::Log::ReadResult want;
  std::vector<Record> all;
  while (!content.empty()) {
    const size_t nl = content.find('\n');
    std::string_view line = content.substr(0, nl);
    content.remove_prefix(nl == std::string_view::npos ? content.size() : nl + 1);
    if (line.size() > actions::Log::kMaxLine) {
      want.Err = Error("too long");
      break;
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (Result<Record> r = actions::DecodeRecord(line)) all.push_back(std::move(*r));
  }
  const size_t keep = n > 0 ? std::min(all.size(), static_cast<size_t>(n)) : all.size();
  want.Records.assign(all.rbegin(), all.rbegin() + static_cast<std::ptrdiff_t>(keep));
  return want;
}

void File(fuzz::Input& in) {
  const uint8_t flags = in.Byte();
  const int n = flags % 8 - 1;
  std::string content;
  if (flags & 0x80) {
    // Below 128: steps of 1 KiB across the 64 KiB first buffer; from 128: the
    // bytes around the 1 MiB line limit.
    const size_t step = in.Byte();
    const size_t blanks = step < 128 ? step * 1024 : actions::Log::kMaxLine - 1024 + (step - 128) * 16;
    content.assign(blanks, ' ');
  }
  content += in.rest();

  const std::filesystem::path path = fuzz::ScratchDir() / "actions.jsonl";
  fuzz::WriteWhole(path, content);
  actions::Log log(path);
  const actions::Log::ReadResult got = log.Read(n);
  const actions::Log::ReadResult want = Expected(content, n);
  FUZZ_CHECK(got.Err.has_value() == want.Err.has_value(),
             got.Err ? "unexpected error: " + got.Err->message() : "a too long line was not reported");
  FUZZ_CHECK(got.Records == want.Records, "Read differs from splitting at line feeds");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A zone east of UTC by a part of an hour, so local times carry an offset.
  setenv("TZ", "<+0545>-05:45", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  if (in.Byte() % 2 == 0) {
    Line(in.rest());
  } else {
    File(in);
  }
  return 0;
}
