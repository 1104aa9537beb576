// The pieces of one log line: the time stamp, cleaned keys, quoted values and
// the test for keys whose values are never written. Used by Logger; kept
// apart so each rule can be checked on its own.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace tarvolin::logs {

// `t` as local time at `utcOffset`, to the millisecond, with "Z" for a zero
// offset: 2026-03-05T14:07:09.042+01:00.
void AppendTimestamp(std::string& out, TimePoint t, std::chrono::seconds utcOffset);

// Keys are never quoted: space, "=", double quote and control characters
// become "_", and an empty key becomes "_".
void AppendCleanKey(std::string& out, std::string_view key);

// A value as it is when it holds none of space, tab, line feed, carriage
// return, double quote and "="; otherwise a double-quoted literal with
// backslash escapes (\x.. for control bytes and invalid UTF-8, \u.... and
// \U........ for other non-printable characters). Empty gives "".
void AppendQuoted(std::string& out, std::string_view text);

// True when the key names a secret (password, token, private key, bundle,
// ...), matched anywhere in the key, in any letter case.
bool IsSensitiveKey(std::string_view key);

}  // namespace tarvolin::logs
