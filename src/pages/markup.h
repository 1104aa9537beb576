// The HTML writer (html/) under the short names the views use: every view,
// dialog and region of this folder writes its markup through it.
#pragma once

#include "html/html.h"
#include "html/names.h"

namespace tarvolin::pages {

using html::AppendEscaped;
using html::AttrName;
using html::Color;
using html::DataName;
using html::EscapeText;
using html::Html;
using html::PageFunction;
using html::Tag;
using html::Trusted;

}  // namespace tarvolin::pages
