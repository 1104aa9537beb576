// What browser mode adds to the console's document: a script that turns
// certificate picking into a choice of files the page reads and sends as a
// drop, and keeps the page from navigating
// away, and the response headers that keep the page from opening windows,
// frames or forms and from running any script but its own. Used by the
// browser-mode server for every page it serves.
#pragma once

#include <string>
#include <string_view>

namespace tarvolin::ui {

// The fixed part of the served document's Content-Security-Policy header: no
// frames, workers, plugins or forms, no base element, no framing by others.
// No "sandbox": the page needs scripts and its own origin (its calls are
// same-origin requests), and a sandbox that allows both protects nothing
// (Chromium warns of it on every load). Popups and leaving the page are
// stopped by the browser-mode script instead.
inline constexpr std::string_view kBrowserPagePolicy =
    "frame-src 'none'; child-src 'none'; worker-src 'none'; object-src 'none'; "
    "form-action 'none'; base-uri 'none'; frame-ancestors 'none'";

// The whole header: kBrowserPagePolicy, and no script but the document's own
// two, named by their SHA-256: the page script `pageScript` (the text of its
// element, exactly) and the browser-mode script. It adds to the document's
// own policy (both apply), so inline event handlers, javascript: URLs and
// script elements that anything adds later never run.
std::string BrowserPagePolicy(std::string_view pageScript);

// `document` with the browser-mode script placed after everything else in
// its body (after the page script, whose functions it replaces).
std::string WithBrowserScript(std::string document);

}  // namespace tarvolin::ui
