// Scrubs secrets out of free text before it reaches a log: PEM blocks, named
// secrets in the shapes servers and clients write them (name=value pairs,
// JSON members, headers, URL-encoded parameters, "the password is ..."),
// bearer credentials and long base64 tokens. The logger applies it to every
// message and value; anyone may call it on its own.
#pragma once

#include <string>
#include <string_view>

namespace tarvolin::logs {

// Every shape of redact.cpp's table, in its order: a PEM block (from a BEGIN
// line through the next END line, or to the end of the text) becomes
// "[redacted pem]"; the value of a named secret (password, passphrase, pwd,
// secret, token, api key, credentials, also with words before them such as
// client_secret, access_token, x-api-key) becomes "[redacted]" whether it is
// bare, quoted, with escaped quotes, a JSON list, URL-encoded or told in
// prose; a Bearer or Authorization credential becomes "[redacted]"; and
// every run of 40 or more base64 characters becomes "[redacted]" unless it
// starts with "/" (long paths survive). The names and separators stay.
std::string Redact(std::string_view text);

// Redact on a buffer the caller reuses; text without any candidate is left
// untouched without running an expression.
void RedactInPlace(std::string& text);

}  // namespace tarvolin::logs
