// What browser mode adds to the console's document: a script that turns
// certificate picking into an upload and keeps links from leaving the page,
// and the response headers that keep the page from opening windows, frames
// or forms. Used by the browser-mode server for every page it serves.
#pragma once

#include <string>
#include <string_view>

namespace tarvolin::ui {

// The Content-Security-Policy header of the served document. It adds to the
// document's own policy (both apply): a sandbox without popups, forms or
// downloads, no frames or workers, no base element, no framing by others.
inline constexpr std::string_view kBrowserPagePolicy =
    "sandbox allow-scripts allow-same-origin allow-modals; frame-src 'none'; child-src 'none'; "
    "worker-src 'none'; object-src 'none'; form-action 'none'; base-uri 'none'; "
    "frame-ancestors 'none'";

// `document` with the browser-mode script placed after everything else in
// its body (after the page script, whose functions it replaces).
std::string WithBrowserScript(std::string document);

}  // namespace tarvolin::ui
