// Small pieces of markup that the views, dialogs and regions of this folder
// all write the same way: the decorative icon, a class list made of a base
// class and optional extras, a figure and a region element.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.h"
#include "pages/item_marks.h"
#include "pages/markup.h"
#include "pages/val.h"

namespace tarvolin::pages {

// <i class="iconClass" aria-hidden="true"></i>: the icon is decoration next
// to a text that says the same, so assistive technology skips it.
void WriteIcon(Html& h, std::string_view iconClass);

// `base` and `extra` joined by a space; `extra` may be empty.
std::string Classes(std::string_view base, std::string_view extra);
// `base` plus each non-empty extra class, space separated.
std::string Classes(std::string_view base, std::initializer_list<std::string_view> extras);

// A figure: a span of class "val", plus "na" when the value is missing.
void WriteVal(Html& h, const Val& v);
// The same, its text a slot of the list item `marks` records.
void WriteVal(Html& h, const Val& v, ItemMarks& marks);

// A region element `tag` with id `id` holding a rendered block, or the
// block's failure, which fails the whole writer.
void WriteRegion(Html& h, std::string_view id, Result<Trusted> inner, Tag tag = "div");

}  // namespace tarvolin::pages
