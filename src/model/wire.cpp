// The wire records' JSON through nlohmann/json: Decode, Parse and ToJSON for
// every record of TARVOLIN_MODEL_RECORDS, from the tables of wire_schema.h.
#include "model/wire.h"

#include <exception>
#include <string>

#include "model/data_format.h"
#include "model/json_fields.h"
#include "model/wire_schema.h"

namespace tarvolin::model {

template <class T>
Result<T> Decode(const nlohmann::json& j) {
  // The readers check every type before they touch a value; the catch is a
  // guard for anything the library might still throw.
  try {
    T out{};
    json::Failure failure;
    if (!json::ReadRecord(j, out, failure)) {
      return Fail(DataFormatError(failure.Where() + ": " + failure.what));
    }
    return out;
  } catch (const std::exception& e) {
    return Fail(DataFormatError(e.what()));
  }
}

template <class T>
Result<T> Parse(std::string_view text) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return Fail(DataFormatError(kNotValidJSON));
  return Decode<T>(j);
}

#define TARVOLIN_MODEL_DEFINE(T)                                              \
  template Result<T> Decode<T>(const nlohmann::json& j);                      \
  template Result<T> Parse<T>(std::string_view text);                         \
  nlohmann::json ToJSON(const T& v) { return json::WriteRecord(v); }
TARVOLIN_MODEL_RECORDS(TARVOLIN_MODEL_DEFINE)
#undef TARVOLIN_MODEL_DEFINE

}  // namespace tarvolin::model
