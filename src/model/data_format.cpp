/*
 * Builds the shared unexpected-data-format error: kUnexpectedDataFormat, ": ", then the detail,
 * tagged ErrUnexpectedDataFormat.
 */
#include "model/data_format.h"

#include <string>

#include "model/wire.h"

namespace tarvolin::model {

const ErrorId ErrUnexpectedDataFormat{kUnexpectedDataFormat};

Error DataFormatError(std::string_view detail) {
  std::string msg(kUnexpectedDataFormat);
  msg += ": ";
  msg += detail;
  return Error(ErrUnexpectedDataFormat, std::move(msg));
}

}  // namespace tarvolin::model
