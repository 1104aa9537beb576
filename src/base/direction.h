// Text direction controls inside outside text. A name that carries an
// explicit direction control (an unterminated right-to-left override, say)
// reorders whatever follows it on the same line, such as the console's own
// "@address:port" after a certificate's user name. IsolateDirection wraps
// such a text in a first-strong isolate, which ends every control opened
// inside it; plain text stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace tarvolin {

// The explicit direction controls: the marks U+200E, U+200F and U+061C,
// the embeddings and overrides U+202A to U+202E and the isolates U+2066 to
// U+2069.
bool IsDirectionControl(char32_t c);

// True when the UTF-8 text holds one of them.
bool HasDirectionControls(std::string_view text);

// The text between U+2068 and U+2069 when it holds a direction control;
// otherwise the text itself.
std::string IsolateDirection(std::string_view text);

}  // namespace tarvolin
