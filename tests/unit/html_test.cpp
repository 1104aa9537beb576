/*
 * Tests the Html writer, which is built by chaining Open, Attr, Data, Text and Close calls and is
 * then consumed by Finish. Finish returns either the finished markup or the first error recorded
 * during the writing. Render wraps that last step for the tests that expect success. The cases
 * cover escaping of text and attribute values, number and style formatting, misuse errors,
 * inserting one writer's output into another, the built-in style and script, and the name and
 * colour checks in rules.
 */
#include <cmath>
#include <string>
#include <string_view>
#include <type_traits>

#include <gtest/gtest.h>

#include "base/error.h"
#include "html/html.h"
#include "html/names.h"
#include "web/page_assets.h"

namespace tarvolin::html {
namespace {

// Finish takes the writer as an rvalue, so h cannot be used after this call. On failure the
// message is reported through EXPECT_TRUE and an empty string is returned, so the caller's
// EXPECT_EQ fails with a readable comparison instead of reading an empty result.
std::string Render(Html& h) {
  auto out = std::move(h).Finish();
  EXPECT_TRUE(out.has_value()) << out.error().message();
  return out ? out->str() : std::string();
}

// Hostile texts and what they must become, in text and in quoted attributes
// alike.
struct Hostile {
  std::string_view name;
  std::string_view input;
  // The exact expected output. The line-separator and plain cases show that characters other than
  // the markup ones in these inputs pass through unchanged.
  std::string_view escaped;
};
// The pre-encoded entity case shows that & is escaped even when it already begins an entity, so
// "&#39;" becomes "&amp;#39;" rather than staying as it was.
constexpr Hostile kHostile[] = {
    {"img onerror", "<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
    {"attribute break-out", "\"><svg onload=alert(1)>", "&quot;&gt;&lt;svg onload=alert(1)&gt;"},
    {"single-quote break-out", "' onmouseover='x", "&#39; onmouseover=&#39;x"},
    {"pre-encoded entity", "&#39;", "&amp;#39;"},
    {"script end", "</script><script>alert(1)</script>",
     "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
    {"line separator", "a\u2028b", "a\u2028b"},
    {"plain", "Node 7 (drain)", "Node 7 (drain)"},
};

TEST(HtmlTest, TextAndAttributeValuesComeOutInert) {
  for (const Hostile& c : kHostile) {
    Html h;
    // Each input goes into four places at once: a plain attribute, a data- attribute, the class
    // and the element text. All four must carry the same escaped form, in call order.
    // Data("profile", ...) comes out as data-profile, so the writer adds the prefix.
    h.Open("div").Attr("title", c.input).Data("profile", c.input).Class(c.input);
    h.Text(c.input).Close();
    const std::string want = "<div title=\"" + std::string(c.escaped) + "\" data-profile=\"" +
                             std::string(c.escaped) + "\" class=\"" + std::string(c.escaped) +
                             "\">" + std::string(c.escaped) + "</div>";
    EXPECT_EQ(Render(h), want) << c.name;
    // EscapeText gives the same result on its own; str() reads the text out of the returned value.
    EXPECT_EQ(EscapeText(c.input).str(), c.escaped) << c.name;
  }
}

TEST(HtmlTest, WritesNestedElementsVoidElementsAndNumbers) {
  Html h;
  h.Open("ul").Class("list");
  // Act("hcAsk") is written as data-act, and Data accepts an integer as well as text.
  h.Open("li").Act("hcAsk").Data("node", 7).Data("action", "drain").Text("a").Close();
  // input and br are void elements and take no Close of their own. So the Close at the end of this
  // line ends the li, and the next Close ends the ul; neither void element gets an end tag.
  h.Open("li").Open("input").Attr("type", "checkbox").Flag("checked").Open("br").Close();
  h.Close();
  // Doubles are written short: the expected output has 1.005 as 1, -0.001 as 0 with no sign, 2.5
  // as 2.5 and NaN as 0.
  h.Open("svg").Attr("width", 120).Open("rect").Attr("x", 1.005).Attr("y", -0.001);
  // Color checks its text first; .value() relies on "#1ab394" passing, which matches the IsColor
  // cases at the end of this file.
  h.Attr("height", 2.5).Attr("width", std::nan("")).Attr("fill", Color("#1ab394").value());
  h.Close().Close();
  EXPECT_EQ(Render(h),
            "<ul class=\"list\"><li data-act=\"hcAsk\" data-node=\"7\" data-action=\"drain\">a</li>"
            "<li><input type=\"checkbox\" checked><br></li></ul>"
            "<svg width=\"120\"><rect x=\"1\" y=\"0\" height=\"2.5\" width=\"0\" "
            "fill=\"#1ab394\"></rect></svg>");
}

TEST(HtmlTest, InlineStylesTakeOnlyClampedWidthsAndPaletteColours) {
  const struct {
    double pct;
    std::string_view want;
  } widths[] = {{33.4, "33"}, {33.5, "34"}, {-5, "0"}, {150, "100"}, {std::nan(""), "0"}};
  for (const auto& c : widths) {
    Html h;
    h.Open("span").StyleWidthPct(c.pct).Close();
    EXPECT_EQ(Render(h), "<span style=\"width:" + std::string(c.want) + "%\"></span>") << c.pct;
  }
  Html swatch;
  swatch.Open("span").Class("swatch").StyleBackground("var(--danger)").Close();
  EXPECT_EQ(Render(swatch), "<span class=\"swatch\" style=\"background:var(--danger)\"></span>");

  Html twice;
  twice.Open("span").StyleWidthPct(5).StyleBackground("#fff").Close();
  // A second style call on one element is an error, not a second style attribute, so Finish yields
  // no markup at all.
  EXPECT_FALSE(std::move(twice).Finish().has_value());
}

TEST(HtmlTest, MisuseAndReportedFailuresYieldNoMarkup) {
  // Misuse is recorded, not thrown, and Finish then returns the error in place of partial markup;
  // messages are matched exactly. In the second case, br is void, so after Open("br") nothing is
  // open and the Close has nothing to end. In the last case, an error passed in through Fail is
  // reported even though a later Close misuses the writer.
  const struct {
    std::string_view name;
    // A plain function pointer, which each captureless lambda below converts to.
    void (*write)(Html&);
    std::string_view error;
  } cases[] = {
      {"attribute after content", [](Html& h) { h.Open("p").Text("x").Attr("id", "a").Close(); },
       "html: attribute id outside a start tag"},
      {"close without open", [](Html& h) { h.Open("br").Close(); },
       "html: close without an open element"},
      {"element left open", [](Html& h) { h.Open("div").Open("p").Close(); },
       "html: element div left open"},
      {"view failure wins over later misuse",
       [](Html& h) { h.Fail(Error("seq: negative count")).Close(); }, "seq: negative count"},
  };
  for (const auto& c : cases) {
    Html h;
    c.write(h);
    const auto out = std::move(h).Finish();
    ASSERT_FALSE(out.has_value()) << c.name;
    EXPECT_EQ(out.error().message(), c.error) << c.name;
  }
}

TEST(HtmlTest, TrustedMarkupPassesUnchangedAndOnlyFromTheWriter) {
  Html inner;
  inner.Open("b").Text("<x>").Close();
  const auto trusted = std::move(inner).Finish();
  ASSERT_TRUE(trusted.has_value());
  Html outer;
  // Raw inserts the Trusted value verbatim, so the already escaped &lt;x&gt; is not escaped a
  // second time.
  outer.Open("div").Raw(*trusted).Close();
  EXPECT_EQ(Render(outer), "<div><b>&lt;x&gt;</b></div>");
  // These checks hold at compile time: a std::string or a C string cannot become a Trusted value,
  // so Raw cannot be handed plain text directly.
  static_assert(!std::is_constructible_v<Trusted, std::string>);
  static_assert(!std::is_constructible_v<Trusted, const char*>);
}

TEST(HtmlTest, BuiltInScriptAndStylesAreWrittenWhole) {
  Html h;
  h.InlineStyles().InlineScript();
  // The expected output is the two assets copied verbatim between their tags, in call order, so
  // any escaping applied to them would break this match.
  EXPECT_EQ(Render(h), "<style>" + web::Styles() + "</style><script>" +
                           std::string(web::AppJS()) + "</script>");
}

TEST(HtmlTest, NamesThatCouldCarryScriptOrAddressesAreRefused) {
  // Each name is checked against three lists: tags, attributes and data- names. Mixed-case names
  // such as linearGradient or viewBox pass as tags or attributes but not as data names. Hyphenated
  // names fail as tags, and "data-act" is refused by the attribute check, so data attributes go
  // through Data or Act. Event handlers and href, src, srcdoc and formaction are refused only as
  // attributes. An empty name, a quote or a trailing hyphen fails all three.
  const struct {
    std::string_view name;
    bool tag, attr, data;
  } cases[] = {
      {"div", true, true, true},
      {"svg", true, true, true},
      {"linearGradient", true, true, false},
      {"script", false, true, true},
      {"SCRIPT", false, true, false},
      {"style", false, false, true},
      {"iframe", false, true, true},
      {"foreignObject", false, true, false},
      {"class", true, true, true},
      {"viewBox", true, true, false},
      {"stroke-width", false, true, true},
      {"aria-label", false, true, true},
      {"onclick", true, false, true},
      {"OnLoad", true, false, false},
      {"href", true, false, true},
      {"src", true, false, true},
      {"srcdoc", true, false, true},
      {"formaction", true, false, true},
      {"data-act", false, false, true},
      {"x\"y", false, false, false},
      {"", false, false, false},
      {"my-", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rules::IsAllowedTag(c.name), c.tag) << "tag " << c.name;
    EXPECT_EQ(rules::IsAllowedAttr(c.name), c.attr) << "attr " << c.name;
    EXPECT_EQ(rules::IsAllowedDataName(c.name), c.data) << "data " << c.name;
  }
  // IsPageFunction accepts a bare page function name but not alert or a call expression. IsColor
  // accepts a hex colour in either case or a var(--name) reference, and refuses trailing CSS, a
  // stray closing parenthesis or five hex digits.
  EXPECT_TRUE(rules::IsPageFunction("hcConfirmApply"));
  EXPECT_FALSE(rules::IsPageFunction("alert"));
  EXPECT_FALSE(rules::IsPageFunction("hc(1)"));
  EXPECT_TRUE(rules::IsColor("#1AB394"));
  EXPECT_TRUE(rules::IsColor("var(--primary-dark)"));
  EXPECT_FALSE(rules::IsColor("red;background:url(x)"));
  EXPECT_FALSE(rules::IsColor("var(--x);x:y)"));
  EXPECT_FALSE(rules::IsColor("#12345"));
}

}  // namespace
}  // namespace tarvolin::html
