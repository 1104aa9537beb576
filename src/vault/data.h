// The document inside the profile vault: the imported access certificates in
// order of first import and the profile that was active last. The store
// seals its JSON text as a whole; the application keeps the decoded form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "certificates/source.h"

namespace tarvolin::vault {

// One profile.
struct Entry {
  std::string ID;                  // "id": the certificate's identifier
  certificates::Source Source;     // "source": the certificate material as imported
  TimePoint LastUsed;              // "last_used": last activation; TimePoint{} when never
  bool RejectedByCluster = false;  // "rejected_by_cluster": written only when true
};

struct Data {
  std::vector<Entry> Profiles;  // "profiles"
  std::string LastProfileID;    // "last_profile_id": empty when none
};

// Compact JSON text of `data`. Times are RFC 3339 in local time with their
// offset; byte fields standard Base64. Text that is not valid UTF-8 is written
// with U+FFFD in its place.
Result<std::string> EncodeData(const Data& data);

// Reads EncodeData's form. "profiles" may be null, empty or missing; unknown
// keys are ignored; a field of the wrong type fails the whole document.
Result<Data> DecodeData(std::string_view json);

}  // namespace tarvolin::vault
