// Scrubs secrets out of free text before it reaches a log: PEM blocks, name
// and value pairs such as password=..., and long base64 tokens. The logger
// applies it to every message and value; anyone may call it on its own.
#pragma once

#include <string>
#include <string_view>

namespace tarvolin::logs {

// Applied in this order: every PEM block (from a BEGIN line through the next
// END line, or to the end of the text) becomes "[redacted pem]"; the value of
// password=..., token: ... and the like becomes "[redacted]"; every run of
// 40 or more base64 characters becomes "[redacted]" unless it starts with
// "/" (long paths survive).
std::string Redact(std::string_view text);

// Redact on a buffer the caller reuses; text without any candidate is left
// untouched without running an expression.
void RedactInPlace(std::string& text);

}  // namespace tarvolin::logs
