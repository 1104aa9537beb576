/*
 * Converts the vault document between its decoded Data and JSON text. EncodeData builds an ordered
 * JSON tree, so keys come out in the order they are written, and dumps it compactly. DecodeData
 * parses without exceptions and hands each element of "profiles" to DecodeEntry. Any field of the
 * wrong type fails the whole document rather than dropping one profile. On both sides a null
 * optional field counts as absent.
 */
#include "vault/data.h"

#include <nlohmann/json.hpp>

#include "base/time_format.h"
#include "platform/local_time.h"

namespace tarvolin::vault {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// An explicit null "id", "last_used" or "rejected_by_cluster" leaves the Entry default: empty ID,
// TimePoint{} and false. Only "source" must be present, and its own checks are left to
// Source::FromJSON.
Result<Entry> DecodeEntry(const Json& j) {
  if (!j.is_object()) return Fail("profile is not a JSON object");
  Entry entry;
  if (auto it = j.find("id"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return Fail("profile \"id\" is not text");
    entry.ID = it->get<std::string>();
  }
  auto source = j.find("source");
  if (source == j.end()) return Fail("profile without \"source\"");
  Result<certificates::Source> decoded = certificates::Source::FromJSON(*source);
  if (!decoded) return Fail(decoded.error());
  entry.Source = std::move(*decoded);
  if (auto it = j.find("last_used"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return Fail("profile \"last_used\" is not text");
    Result<TimePoint> t = ParseRFC3339(it->get<std::string>());
    if (!t) return Fail(t.error());
    entry.LastUsed = *t;
  }
  if (auto it = j.find("rejected_by_cluster"); it != j.end() && !it->is_null()) {
    if (!it->is_boolean()) return Fail("profile \"rejected_by_cluster\" is not a boolean");
    entry.RejectedByCluster = it->get<bool>();
  }
  return entry;
}

}  // namespace

Result<std::string> EncodeData(const Data& data) {
  try {
    OrderedJson profiles = OrderedJson::array();
    for (const Entry& e : data.Profiles) {
      OrderedJson entry = OrderedJson::object();
      // Every entry gets "id" and "last_used", even when the ID is empty or the profile was never
      // used. "rejected_by_cluster" is omitted when false, and DecodeEntry reads its absence back
      // as false.
      entry["id"] = e.ID;
      entry["source"] = OrderedJson(e.Source.ToJSON());
      entry["last_used"] = platform::FormatLocalRFC3339(e.LastUsed);
      if (e.RejectedByCluster) entry["rejected_by_cluster"] = true;
      profiles.push_back(std::move(entry));
    }
    OrderedJson doc = OrderedJson::object();
    doc["profiles"] = std::move(profiles);
    doc["last_profile_id"] = data.LastProfileID;
    // An indent of -1 gives one line with no added spaces. The replace handler writes invalid
    // UTF-8 as U+FFFD instead of throwing.
    return doc.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  } catch (const std::exception& e) {
    return Fail(std::string("encode vault: ") + e.what());
  }
}

Result<Data> DecodeData(std::string_view json) {
  const Json doc = Json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return Fail("vault is not JSON");
  if (!doc.is_object()) return Fail("vault is not a JSON object");
  Data data;
  if (auto it = doc.find("last_profile_id"); it != doc.end() && !it->is_null()) {
    if (!it->is_string()) return Fail("\"last_profile_id\" is not text");
    data.LastProfileID = it->get<std::string>();
  }
  if (auto it = doc.find("profiles"); it != doc.end() && !it->is_null()) {
    if (!it->is_array()) return Fail("\"profiles\" is not a list");
    for (const Json& j : *it) {
      Result<Entry> entry = DecodeEntry(j);
      if (!entry) return Fail(entry.error());
      data.Profiles.push_back(std::move(*entry));
    }
  }
  return data;
}

}  // namespace tarvolin::vault
