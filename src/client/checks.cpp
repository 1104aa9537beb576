/*
 * Validates operator input before any call, and builds the query texts the client sends. Rule
 * names and filters are measured in characters by a small UTF-8 decoder. It counts each malformed
 * byte as one character, so any byte string has a defined length. Filter refusals carry a
 * ClassifiedError, while ValidateRule fails with only the name of the first bad part.
 */
#include "client/checks.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>

#include "client/kinds.h"
#include "model/text_fold.h"

namespace tarvolin::client {
namespace {

constexpr int64_t kMaxID = 999'999'999;
constexpr size_t kMaxRuleNameChars = 64;
constexpr size_t kMaxSourceBytes = 64;
constexpr size_t kMaxSources = 1024;
constexpr size_t kMaxRuleNodes = 256;
constexpr int kMaxSortOrder = 1'000'000;

constexpr std::string_view kFilterWhat = "request filter";
constexpr std::string_view kFilterTarget = "console";

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the UTF-8 character at `i` and moves past it. A byte that does not
// begin a well-formed character counts as one character of its own.
char32_t NextChar(std::string_view s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // The lead byte gives the sequence length, the payload bits it carries, and the smallest code
  // point that length may encode.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // Continuation bytes (10xxxxxx) and bytes 0xF8 and above never start a character.
    ++i;
    return kReplacement;
  }
  // A sequence cut off by the end of the text.
  if (i + len > s.size()) {
    ++i;
    return kReplacement;
  }
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      // Only the lead byte is consumed, so the next call starts again at the byte after it.
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below the minimum 0x80), values past U+10FFFF and
  // UTF-16 surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += len;
  return cp;
}

size_t CharCount(std::string_view s) {
  size_t n = 0;
  // n counts calls to NextChar, one per character or malformed byte.
  for (size_t i = 0; i < s.size(); ++n) NextChar(s, i);
  return n;
}

// C0 controls, DEL and C1 controls; U+FFFD is not among them, so a malformed byte does not fail
// this test.
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

Error FilterError(std::string_view code, std::string cause) {
  return Error(ClassifiedError{.Kind = std::string(kKindBadResponse), .What = std::string(kFilterWhat),
                               .Target = std::string(kFilterTarget), .Code = std::string(code),
                               .Cause = std::move(cause), .Status = 0});
}

const RE2& StatusPattern() {
  // The pattern is anchored, so PartialMatch must cover the whole text: "404" and "5xx" pass,
  // while "600", "4x4" and "40" do not.
  static const RE2 pattern("^[1-5]([0-9]{2}|xx)$");
  return pattern;
}

}  // namespace

bool ValidAction(std::string_view action) {
  return action == "drain" || action == "disable" || action == "enable" ||
         action == "out_of_service";
}

bool ValidConsoleAction(std::string_view action) {
  return ValidAction(action) || action == "leave_ad_emergency";
}

bool ValidHistoryRange(std::string_view range) {
  return range == "1h" || range == "6h" || range == "24h";
}

bool validRuleID(int64_t id) { return id >= 1 && id <= kMaxID; }

Result<void> ValidateFilters(std::string_view node, std::string_view client, std::string_view user,
                             std::string_view site, std::string_view status) {
  const std::array<std::pair<std::string_view, std::string_view>, 5> filters{
      {{"node", node}, {"client", client}, {"user", user}, {"site", site}, {"status", status}}};
  for (const auto& [key, value] : filters) {
    // No need to decode what cannot be too long.
    if (value.size() > kMaxFilterChars && CharCount(value) > kMaxFilterChars) {
      return Fail(FilterError(kFilterTooLong, std::string(key) + " filter longer than 128 characters"));
    }
  }
  if (!status.empty() &&
      !RE2::PartialMatch(re2::StringPiece(status.data(), status.size()), StatusPattern())) {
    return Fail(FilterError(kFilterBadStatus, "status filter must look like 404 or 5xx"));
  }
  return {};
}

Result<void> ValidateFilters(const model::RequestFilters& f) {
  return ValidateFilters(f.Node, f.Client, f.User, f.Site, f.Status);
}

Result<model::DistRuleInput> ValidateRule(std::string_view name, bool enabled,
                                          const std::vector<std::string>& sources,
                                          const std::vector<int64_t>& nodeIDs, int sortOrder) {
  model::DistRuleInput rule;
  const std::string_view trimmed = model::TrimSpace(name);
  bool nameOK = !trimmed.empty() && CharCount(trimmed) <= kMaxRuleNameChars;
  // The loop stops at the first control character, which leaves nameOK false.
  for (size_t i = 0; nameOK && i < trimmed.size();) nameOK = !IsControl(NextChar(trimmed, i));
  if (!nameOK) return Fail("name");
  rule.Name = std::string(trimmed);
  rule.Enabled = enabled;

  for (const std::string& source : sources) {
    const std::string_view kept = model::TrimSpace(source);
    // Blank sources are dropped without error.
    if (kept.empty()) continue;
    // Sources are limited in bytes, not characters, and may not hold inner spaces, tabs or quotes.
    if (kept.size() > kMaxSourceBytes || kept.find_first_of(" \t\"'") != std::string_view::npos) {
      return Fail("sources");
    }
    rule.Sources.emplace_back(kept);
  }
  // This runs after blanks are dropped, so a list of only blank entries fails as "sources".
  if (rule.Sources.empty() || rule.Sources.size() > kMaxSources) return Fail("sources");

  if (nodeIDs.empty() || nodeIDs.size() > kMaxRuleNodes ||
      !std::all_of(nodeIDs.begin(), nodeIDs.end(), validRuleID)) {
    return Fail("nodes");
  }
  rule.NodeIDs = nodeIDs;

  // The order range is checked last, so an error names "order" only when the name, sources and
  // nodes all passed.
  if (sortOrder < 0 || sortOrder > kMaxSortOrder) return Fail("order");
  rule.SortOrder = sortOrder;
  return rule;
}

std::string EventsQuery(int64_t sinceMs, int limit) {
  // A limit of 0 gives "limit=200"; a limit of 700 with sinceMs 1500 gives
  // "limit=500&since_ms=1500".
  if (limit <= 0) limit = 200;
  if (limit > 500) limit = 500;
  std::string query = "limit=" + std::to_string(limit);
  if (sinceMs > 0) query += "&since_ms=" + std::to_string(sinceMs);
  return query;
}

// 0 becomes 1 and 5000 becomes 1000.
int ClampRequestsMax(int max) { return std::clamp(max, 1, 1000); }

std::string QueryEscape(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // Each byte goes out as two upper-case hex digits, high nibble first: "é" (bytes C3 A9)
      // becomes "%C3%A9", and "/" becomes "%2F".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace tarvolin::client
