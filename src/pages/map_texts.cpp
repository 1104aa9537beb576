#include "pages/map_texts.h"

#include <cstdint>
#include <string>

namespace tarvolin::pages {

svg::MapTexts MapTextsFor(const Ctx& ctx) {
  svg::MapTexts texts;
  texts.NoSite = ctx.T.T("topo.no_site");
  // "topo.<condition>": the legend's words.
  for (size_t c = 0; c < svg::kConditionCount; ++c) {
    texts.Conditions[c] = ctx.T.T("topo." + std::string(svg::kConditions[c].Name));
  }
  // The translator is a value naming the language: the copy outlives the
  // render that calls it.
  texts.NodeCount = [t = ctx.T](size_t n) {
    const auto count = static_cast<int64_t>(n);
    return t.Tn("topo.site_nodes", count, "n", count);
  };
  texts.ListHint = ctx.T.T("topo.site_list");
  texts.Close = ctx.T.T("detail.close");
  return texts;
}

}  // namespace tarvolin::pages
