/*
 * Keeps recent proxy request lines in a fixed-size ring of compact StoredRequest records and
 * expands them into model::RequestLine only when queried. Draw makes a random line from an Rng.
 * Add writes over the oldest slot once the ring is full and remembers the newest timestamp
 * dropped. Query walks the lines newest first, filtering and paging them. Users, client addresses,
 * methods and sites are stored as small indices and rebuilt from the tables here, so the order of
 * those tables fixes what stored lines read as. CheckFilters is meant to run before Query, which
 * expects a status filter that is empty or well formed.
 */
#include "sim/request_log.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tarvolin::sim {
namespace {

// Without afterMs, Query covers the 10 s before frontierMs_.
constexpr int64_t kDefaultWindowMs = 10000;
constexpr size_t kMaxFilterChars = 128;
constexpr int kClientsPerSite = 2000;

constexpr std::array<std::string_view, 4> kMethods = {"GET", "CONNECT", "POST", "HEAD"};

constexpr std::array<std::string_view, 24> kFirstNames = {
    "anna", "bruno", "chloe", "david", "elena", "farid", "greta", "hugo",
    "ines", "jonas", "karin", "louis", "maya", "nils", "olga", "pablo",
    "quentin", "rosa", "samir", "tara", "ugo", "vera", "wim", "yara"};
constexpr std::array<std::string_view, 17> kLastNames = {
    "berg", "costa", "dubois", "eriksen", "fontaine", "garcia", "holm", "ivanova", "jensen",
    "keller", "laurent", "moreau", "novak", "olsen", "petit", "richter", "silva"};
// 24 × 17 gives 408 distinct user names.
constexpr int kUsers = static_cast<int>(kFirstNames.size() * kLastNames.size());

constexpr std::array<std::string_view, 32> kSites = {
    "www.example.com",        "docs.example.org",      "cdn.example.net",
    "intranet.corp.example",  "mail.corp.example",     "login.example.com",
    "api.example.io",         "news.example.com",      "video.example.tv",
    "maps.example.com",       "shop.example.store",    "static.example.net",
    "update.example-os.com",  "repo.example.dev",      "meet.example.com",
    "drive.example.com",      "weather.example.org",   "wiki.corp.example",
    "crm.example.cloud",      "hr.corp.example",       "search.example.com",
    "images.example-cdn.net", "telemetry.example.com", "fonts.example.net",
    "bank.example.fr",        "tickets.example.travel", "learn.example.edu",
    "status.example.io",      "chat.example.app",      "ads.example-track.com",
    "git.corp.example",       "backup.corp.example"};

size_t Utf8Chars(std::string_view s) {
  size_t n = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is the number of code
  // points in valid UTF-8.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

bool StatusFilterWellFormed(std::string_view s) {
  if (s.size() != 3 || s[0] < '1' || s[0] > '5') return false;
  // Accepts "1xx" to "5xx", or three digits starting with 1 to 5 such as "404"; a mix like "4x4"
  // is rejected.
  if (s[1] == 'x' && s[2] == 'x') return true;
  return std::isdigit(static_cast<unsigned char>(s[1])) &&
         std::isdigit(static_cast<unsigned char>(s[2]));
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Case-insensitive substring test; `needle` is already lower case.
bool ContainsFolded(std::string_view hay, const std::string& needle) {
  if (needle.empty()) return true;
  return Lower(hay).find(needle) != std::string::npos;
}

bool StatusMatches(int status, std::string_view filter) {
  if (filter.empty()) return true;
  const int cls = filter[0] - '0';
  // "5xx" compares only the hundreds digit; "404" is rebuilt as 4*100 + 0*10 + 4.
  if (filter[1] == 'x') return status / 100 == cls;
  return status == cls * 100 + (filter[1] - '0') * 10 + (filter[2] - '0');
}

std::string UserName(uint16_t user) {
  // User 0 is the anonymous user and has an empty name.
  if (user == 0) return {};
  const int i = user - 1;
  // User 1 is "anna.berg"; user 25 (i = 24) wraps the first names back to anna and moves to
  // "costa".
  return std::string(kFirstNames[static_cast<size_t>(i) % kFirstNames.size()]) + "." +
         std::string(kLastNames[static_cast<size_t>(i) / kFirstNames.size() % kLastNames.size()]);
}

std::string ClientAddress(uint8_t site, uint16_t client) {
  // Example: site 3 and client 1234 give 10.4.4.235. Clients below kClientsPerSite keep the third
  // octet at 7 or less.
  return "10." + std::to_string(site % 200 + 1) + "." + std::to_string(client / 250) + "." +
         std::to_string(client % 250 + 1);
}

int DrawStatus(Rng& rng) {
  const double u = rng.Uniform();
  struct Slice {
    double upTo;
    int status;
  };
  // The upTo values are cumulative: 70% 200, 8% 304, 2% each for 301 and 302, 6% 404, and so on.
  // The last bound is above 1, so 504 takes the rest.
  static constexpr Slice kSlices[] = {{0.70, 200}, {0.78, 304}, {0.80, 301}, {0.82, 302},
                                      {0.88, 404}, {0.91, 403}, {0.94, 407}, {0.96, 500},
                                      {0.98, 502}, {0.99, 503}, {1.01, 504}};
  for (const Slice& s : kSlices) {
    if (u < s.upTo) return s.status;
  }
  return 200;
}

}  // namespace

std::optional<std::string> CheckFilters(const model::RequestFilters& f) {
  const std::pair<std::string_view, const std::string*> all[] = {
      {"node", &f.Node}, {"client", &f.Client}, {"user", &f.User},
      {"site", &f.Site}, {"status", &f.Status}};
  for (const auto& [key, value] : all) {
    if (Utf8Chars(*value) > kMaxFilterChars) {
      return std::string(key) + " filter longer than 128 characters";
    }
  }
  if (!f.Status.empty() && !StatusFilterWellFormed(f.Status)) {
    return "status filter must look like 404 or 5xx";
  }
  return std::nullopt;
}

// A capacity of 0 becomes 1, so the modulo in Add and At never divides by zero.
RequestLog::RequestLog(size_t capacity) : ring_(std::max<size_t>(capacity, 1)) {}

StoredRequest RequestLog::Draw(Rng& rng, int64_t tsMs, int32_t node, int site, bool anonymous) {
  StoredRequest r;
  r.TsMs = tsMs;
  r.Node = node;
  r.NodeSite = static_cast<uint8_t>(site);
  r.Client = static_cast<uint16_t>(rng.Below(kClientsPerSite));
  // Users stick to their client address most of the time.
  r.User = anonymous ? 0 : static_cast<uint16_t>(1 + (r.Client * 7 + site) % kUsers);
  r.Site = static_cast<uint16_t>(rng.Below(kSites.size()));
  const double m = rng.Uniform();
  // Indices into kMethods: 70% GET, 20% CONNECT, 8% POST, 2% HEAD.
  r.Method = m < 0.70 ? 0 : m < 0.90 ? 1 : m < 0.98 ? 2 : 3;
  r.Status = static_cast<int16_t>(DrawStatus(rng));
  // A node in emergency mode asks nobody to authenticate.
  if (anonymous && r.Status == 407) r.Status = 200;
  r.DurationMs = static_cast<int32_t>(5 + rng.Below(60) + (rng.Chance(0.05) ? rng.Below(4000) : 0));
  // A 304 carries 0 bytes; one line in ten draws its size from the much wider range.
  r.Bytes = r.Status == 304 ? 0 : static_cast<int64_t>(300 + rng.Below(rng.Chance(0.1) ? 5'000'000 : 60'000));
  return r;
}

void RequestLog::Add(const StoredRequest& line) {
  if (count_ == ring_.size()) {
    // When the ring is full, next_ points at the oldest line, which is about to be overwritten;
    // its timestamp becomes the newest one dropped.
    droppedUpToMs_ = ring_[next_].TsMs;
  } else {
    ++count_;
  }
  ring_[next_] = line;
  next_ = (next_ + 1) % ring_.size();
}

const StoredRequest& RequestLog::At(size_t newestFirst) const {
  // At(0) is the slot just before next_. Example with size 4 and next_ at 1: At(0) is slot 0 and
  // At(1) is slot 3.
  return ring_[(next_ + ring_.size() - 1 - newestFirst) % ring_.size()];
}

model::RequestLine RequestLog::Expand(const StoredRequest& r,
                                      const std::vector<std::string>& nodeNames) const {
  return model::RequestLine{
      .TsMs = r.TsMs,
      .Node = static_cast<size_t>(r.Node) < nodeNames.size() ? nodeNames[static_cast<size_t>(r.Node)]
                                                             : std::string(),
      .Client = ClientAddress(r.NodeSite, r.Client),
      .User = UserName(r.User),
      .Method = std::string(kMethods[r.Method % kMethods.size()]),
      .Site = std::string(kSites[r.Site % kSites.size()]),
      .Status = r.Status,
      .Bytes = r.Bytes,
      .DurationMs = r.DurationMs,
  };
}

model::RequestsPage RequestLog::Query(std::optional<int64_t> afterMs, int max,
                                      const model::RequestFilters& filters,
                                      const std::vector<std::string>& nodeNames) const {
  model::RequestsPage page;
  const size_t want = static_cast<size_t>(std::clamp(max, 1, 1000));
  const int64_t lower = afterMs ? *afterMs : frontierMs_ - kDefaultWindowMs;
  // Set up front when the ring is full and the caller asks from a point before the newest dropped
  // line, because lines in between are gone.
  page.Truncated = afterMs.has_value() && count_ == ring_.size() && *afterMs < droppedUpToMs_;
  const std::string node = Lower(filters.Node);
  const std::string user = Lower(filters.User);
  const std::string site = Lower(filters.Site);
  for (size_t i = 0; i < count_; ++i) {
    const StoredRequest& r = At(i);
    // The walk stops at the first line at or before `lower` (the bound is exclusive), which relies
    // on lines being added in time order.
    if (r.TsMs <= lower) break;
    ++page.Scanned;
    // Status is checked before Expand, which builds strings, so most misses skip that work.
    if (!StatusMatches(r.Status, filters.Status)) continue;
    model::RequestLine line = Expand(r, nodeNames);
    if (!ContainsFolded(line.Node, node) || !ContainsFolded(line.User, user) ||
        !ContainsFolded(line.Site, site) ||
        line.Client.find(filters.Client) == std::string::npos) {
      continue;
    }
    // A match found with the page already full sets Truncated, so the flag means at least one more
    // matching line exists.
    if (page.Lines.size() == want) {
      page.Truncated = true;
      break;
    }
    page.Lines.push_back(std::move(line));
  }
  // The cursor never moves back before afterMs. Otherwise it is frontierMs_ - 1, so lines stamped
  // exactly frontierMs_ still fall after it.
  page.NextAfterMs = std::max(afterMs.value_or(0), frontierMs_ - 1);
  return page;
}

}  // namespace tarvolin::sim
