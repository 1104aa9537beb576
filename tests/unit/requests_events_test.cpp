/*
 * Checks the requests and events pages: the row and view models built from a snapshot, the markup
 * rendered from them, and the patches sent on refresh. Each test starts from Connected(), applies
 * a per-case edit through CtxOf, and compares the output either to literal HTML or to the output
 * of the smaller renderers. This shows that whole-page renders are composed of the same pieces the
 * patches carry. The fixture pins the time zone to UTC so timestamps render as fixed clock text.
 * The last test reads the embedded page script to keep element ids and action names in step with
 * the markup.
 */
#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/snapshot.h"
#include "assets/embedded.h"
#include "base/error.h"
#include "model/session.h"
#include "pages/ctx.h"
#include "pages/events_view.h"
#include "pages/patch.h"
#include "pages/requests_view.h"
#include "support/scoped_time_zone.h"

namespace tarvolin::pages {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<model::RequestLine>;

// 2024-03-07 14:03:09.123 UTC.
constexpr int64_t kTsMs = 1709820189123;
// Markup-bearing text standing in for any cluster-supplied string. The tests count occurrences of
// its escaped form below to prove every such string is escaped, and check the raw tag never
// appears.
constexpr std::string_view kHostile = "<img src=x onerror=alert(1)>";
constexpr std::string_view kHostileEscaped = "&lt;img src=x onerror=alert(1)&gt;";

// A request line at kTsMs from node px1 with fixed figures. 1536 bytes renders as "1.5 KB"
// (1536/1024) and 1234 ms as "1,234 ms" in English; the expected rows below depend on both.
model::RequestLine Line(std::string site, int status = 200) {
  return model::RequestLine{.TsMs = kTsMs,
                            .Node = "px1",
                            .Client = "10.1.2.3",
                            .User = "alice",
                            .Method = "GET",
                            .Site = std::move(site),
                            .Status = status,
                            .Bytes = 1536,
                            .DurationMs = 1234};
}

// The event's ID equals its code; it is stamped at kTsMs on px2, and its severity defaults to
// warning.
model::ClusterEvent Event(std::string code, std::string severity = "warning") {
  return model::ClusterEvent{.ID = code,
                             .TsMs = kTsMs,
                             .Node = "px2",
                             .Severity = std::move(severity),
                             .Code = std::move(code),
                             .Message = "squid exited"};
}

// A classified error with an empty Code and no status. BuildRequests flattens it to "What failed
// on Target: Cause", as the model test expects.
Error Refused() {
  return Error(ClassifiedError{.Kind = "unreachable",
                               .What = "refresh of the request stream",
                               .Target = "10.0.0.5:8443",
                               .Code = "",
                               .Cause = "connection refused",
                               .Status = 0});
}

// A connected console on the requests view whose cluster offers requests and
// events, both fresh and empty.
app::Snapshot Connected() {
  app::Snapshot s;
  // One second after every line's timestamp, so all fed lines lie in the past.
  s.Now = TimePoint{std::chrono::milliseconds(kTsMs)} + 1s;
  s.Interval = 5s;
  s.Settings.Language = "en";
  s.View = "requests";
  s.Locked = false;
  s.Connected = true;
  // Both features are offered. Tests clear this set while connected to reach the unavailable
  // notice.
  s.Features.Edit() = {std::string(model::kFeatureRequests), std::string(model::kFeatureEvents)};
  s.RequestsFresh = live::kFresh;
  s.EventsFresh = live::kFresh;
  return s;
}

using Edit = std::function<void(app::Snapshot&)>;

// Builds a new snapshot on every call, so cases in a loop share no state.
Ctx CtxOf(const Edit& edit) {
  app::Snapshot s = Connected();
  edit(s);
  return NewCtx(std::move(s));
}

// Each call applies one batch. A truncated batch is what BuildRequests later reports as Sampled.
void Feed(app::Snapshot& s, Lines lines, bool truncated = false) {
  s.Requests.Apply(model::RequestsPage{.Lines = std::move(lines), .Truncated = truncated});
}

// A render error fails the current test and yields an empty string, so the caller's comparison
// still runs and reports what was expected.
std::string Markup(const Result<Trusted>& r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? r->str() : std::string();
}

size_t Count(std::string_view text, std::string_view part) {
  size_t n = 0;
  // The search resumes one past each match, so overlapping occurrences count: "aaa" contains "aa"
  // twice.
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class RequestsEventsTest : public ::testing::Test {
 protected:
  // Pins TZ for each test's lifetime, so kTsMs renders as 14:03:09.123 throughout.
  testing::ScopedTimeZone zone_{"UTC0"};
};

// ---- Request rows and the view model ----

TEST_F(RequestsEventsTest, ARequestRowFormatsEveryFieldAndClassifiesTheStatus) {
  struct Case {
    std::string_view name;
    std::string lang;
    model::RequestLine line;
    ReqRow want;
  };
  // with() varies only status and user. row() builds the matching expected row in English
  // formatting.
  auto with = [](int status, std::string user) {
    model::RequestLine l = Line("example.org", status);
    l.User = std::move(user);
    return l;
  };
  auto row = [](int status, std::string_view cls, std::string user) {
    return ReqRow{"14:03:09.123", "px1",  "10.1.2.3", std::move(user), "GET", "example.org",
                  "1.5 KB",       "1,234 ms", status, std::string(cls)};
  };
  // Status below 400 is st-up, 400 to 499 is st-draining, and 500 and above is st-down. An empty
  // user becomes an em dash, and "de" swaps the grouping and decimal marks (1,5 KB and 1.234 ms).
  const Case cases[] = {
      {"success", "en", with(200, "alice"), row(200, "st-up", "alice")},
      {"399 is still up", "en", with(399, "alice"), row(399, "st-up", "alice")},
      {"400 is a client error", "en", with(400, "alice"), row(400, "st-draining", "alice")},
      {"499 is a client error", "en", with(499, "alice"), row(499, "st-draining", "alice")},
      {"500 is a server error", "en", with(500, "alice"), row(500, "st-down", "alice")},
      {"empty user shows a dash", "en", with(200, ""), row(200, "st-up", "\u2014")},
      {"German grouping and decimal mark", "de", with(503, "bob"),
       ReqRow{"14:03:09.123", "px1", "10.1.2.3", "bob", "GET", "example.org", "1,5 KB",
              "1.234 ms", 503, "st-down"}},
  };
  for (const Case& c : cases) {
    const Ctx ctx = CtxOf([&](app::Snapshot& s) { s.Settings.Language = c.lang; });
    EXPECT_EQ(BuildReqRow(ctx, c.line), c.want) << c.name;
  }
}

TEST_F(RequestsEventsTest, TheRequestsModelMirrorsTheStreamNewestBatchFirst) {
  // The second batch is truncated, which makes the model Sampled. Paused stays false because it is
  // never set.
  const Ctx ctx = CtxOf([](app::Snapshot& s) {
    s.Requests.SetFilters(model::RequestFilters{.Node = "px1", .Status = "5xx"});
    Feed(s, {Line("a"), Line("b")});
    Feed(s, {Line("c")}, /*truncated=*/true);
    s.RequestsFresh = live::kUnknown;
    s.RequestsErr = Refused();
  });
  const RequestsVM vm = BuildRequests(ctx);
  EXPECT_EQ(vm.Fresh, live::kUnknown);
  // The classified error is flattened into What, Target and Cause.
  EXPECT_EQ(vm.Err, "refresh of the request stream failed on 10.0.0.5:8443: connection refused");
  EXPECT_FALSE(vm.Paused);
  EXPECT_TRUE(vm.Sampled);
  EXPECT_EQ(vm.Filters, (model::RequestFilters{.Node = "px1", .Status = "5xx"}));
  EXPECT_EQ(vm.Count, 3);
  EXPECT_EQ(vm.Max, 5000);
  EXPECT_FALSE(vm.Unavailable);
  ASSERT_EQ(vm.Rows.size(), 3u);
  EXPECT_EQ(vm.Rows[0].Site, "c");
  // Batches come newest first while lines keep their order within a batch: c, then a, b.
  EXPECT_EQ(vm.Rows[1].Site, "a");
  EXPECT_EQ(vm.Rows[2].Site, "b");
}

TEST_F(RequestsEventsTest, BothViewsAreUnavailableOnlyWhenTheConnectedClusterLacksTheFeature) {
  struct Case {
    std::string_view name;
    Edit edit;
    bool want;
  };
  // Unavailable needs both a connection and a missing feature. An empty feature set before
  // connecting does not count as missing.
  const Case cases[] = {
      {"offered", [](app::Snapshot&) {}, false},
      {"connected without the features", [](app::Snapshot& s) { s.Features.Edit().clear(); }, true},
      {"not connected yet",
       [](app::Snapshot& s) {
         s.Connected = false;
         s.Features.Edit().clear();
       },
       false},
  };
  for (const Case& c : cases) {
    const Ctx ctx = CtxOf(c.edit);
    EXPECT_EQ(BuildRequests(ctx).Unavailable, c.want) << c.name;
    EXPECT_EQ(BuildEvents(ctx).Unavailable, c.want) << c.name;
  }
}

// ---- Requests markup ----

TEST_F(RequestsEventsTest, TheStateRegionExplainsTheStream) {
  struct Case {
    std::string_view name;
    std::function<void(RequestsVM&)> edit;
    std::string want;  // the whole region
  };
  // The baseline's 12-line count closes every expected region; only the one-line case uses the
  // singular.
  const std::string count = R"(<div class="muted">12 lines shown</div>)";
  const Case cases[] = {
      {"fresh stream: only the count", [](RequestsVM&) {}, count},
      {"stale stream: only the count", [](RequestsVM& vm) { vm.Fresh = live::kStale; }, count},
      {"before the first poll",
       [](RequestsVM& vm) { vm.Fresh = live::kUnknown; },
       R"(<div class="banner info"><span>Waiting for requests…</span></div>)" + count},
      {"failed poll",
       [](RequestsVM& vm) {
         vm.Fresh = live::kUnknown;
         vm.Err = "boom";
       },
       R"(<div class="banner crit"><i class="fa fa-exclamation-triangle" aria-hidden="true"></i>)"
       R"(<span>Live stream interrupted — boom</span></div>)" + count},
      {"error text escaped",
       [](RequestsVM& vm) {
         vm.Fresh = live::kUnknown;
         vm.Err = std::string(kHostile);
       },
       R"(<div class="banner crit"><i class="fa fa-exclamation-triangle" aria-hidden="true"></i>)"
       "<span>Live stream interrupted — " + std::string(kHostileEscaped) + "</span></div>" + count},
      {"paused and sampled",
       [](RequestsVM& vm) {
         vm.Paused = true;
         vm.Sampled = true;
       },
       R"(<div class="banner warn"><span>Paused: new requests are not shown.</span></div>)"
       R"(<div class="banner info"><span>Heavy traffic: some requests were skipped )"
       R"((at most 5000 lines are kept).</span></div>)" + count},
      {"one line: the singular", [](RequestsVM& vm) { vm.Count = 1; },
       R"(<div class="muted">1 line shown</div>)"},
      {"unavailable: no stream banner, the rest stays",
       [](RequestsVM& vm) {
         vm.Unavailable = true;
         vm.Fresh = live::kUnknown;
         vm.Err = "boom";
         vm.Paused = true;
       },
       R"(<div class="banner warn"><span>Paused: new requests are not shown.</span></div>)" +
           count},
  };
  const Ctx ctx = CtxOf([](app::Snapshot&) {});
  for (const Case& c : cases) {
    // Cases edit the view model directly, so the region renderer is tested apart from the
    // snapshot.
    RequestsVM vm{.C = ctx, .Fresh = live::kFresh, .Count = 12};
    c.edit(vm);
    EXPECT_EQ(Markup(RenderRReqstate(vm)), c.want) << c.name;
  }
}

// The cell order is time, client, user, method, site, node, status badge, size, duration, which
// differs from ReqRow's field order, where node is second. No rows render as an empty string.
TEST_F(RequestsEventsTest, RequestRowsAreCellsInColumnOrder) {
  const Ctx ctx = CtxOf([](app::Snapshot&) {});
  const ReqRow rows[] = {BuildReqRow(ctx, Line("example.org", 404)),
                         BuildReqRow(ctx, Line("b.example", 200))};
  EXPECT_EQ(Markup(RenderReqrows(rows)),
            R"(<tr><td class="mono">14:03:09.123</td><td class="mono">10.1.2.3</td>)"
            R"(<td>alice</td><td>GET</td><td class="mono">example.org</td><td>px1</td>)"
            R"(<td><span class="badge plain st-draining">404</span></td><td>1.5 KB</td>)"
            R"(<td>1,234 ms</td></tr>)"
            R"(<tr><td class="mono">14:03:09.123</td><td class="mono">10.1.2.3</td>)"
            R"(<td>alice</td><td>GET</td><td class="mono">b.example</td><td>px1</td>)"
            R"(<td><span class="badge plain st-up">200</span></td><td>1.5 KB</td>)"
            R"(<td>1,234 ms</td></tr>)");
  EXPECT_EQ(Markup(RenderReqrows({})), "");
}

// The whole view must equal the render of its model. It must hold filter inputs carrying the
// filter values, a pause button matching the paused state, the state region inside #r-reqstate,
// and the table body #req-body with data-max 5000.
TEST_F(RequestsEventsTest, TheRequestsViewHasFiltersPauseStateAndTable) {
  struct Case {
    std::string_view name;
    bool paused;
    std::string pauseButton;
  };
  const Case cases[] = {
      {"running",
       false,
       R"(<button type="button" id="pausebtn" class="btn small right" data-paused="false" )"
       R"(data-act="hcPause"><i class="fa fa-pause" aria-hidden="true"></i>Pause</button>)"},
      {"paused",
       true,
       R"(<button type="button" id="pausebtn" class="btn small right" data-paused="true" )"
       R"(data-act="hcPause"><i class="fa fa-play" aria-hidden="true"></i>Resume</button>)"},
  };
  for (const Case& c : cases) {
    const Ctx ctx = CtxOf([&](app::Snapshot& s) {
      s.Requests.SetFilters(model::RequestFilters{
          .Node = "px1", .Client = "10.1", .User = "al", .Site = "ex", .Status = "5xx"});
      Feed(s, {Line("a"), Line("b")});
      s.Requests.SetPaused(c.paused);
    });
    const std::string html = Markup(RenderRequestsContent(ctx));
    // Equality with the render of BuildRequests means the content render adds nothing beyond the
    // model.
    EXPECT_EQ(html, Markup(RenderViewRequests(BuildRequests(ctx)))) << c.name;
    for (const std::string& want : {
             std::string(R"(<div class="page-head"><h1><i class="fa fa-stream" )"
                         R"(aria-hidden="true"></i>Requests</h1></div><div class="card">)"
                         R"(<div class="filters">)"),
             std::string(R"(<input type="text" id="f-node" maxlength="128" placeholder="Node" )"
                         R"(value="px1">)"),
             std::string(R"(<input type="text" id="f-client" maxlength="128" )"
                         R"(placeholder="Client" value="10.1">)"),
             std::string(R"(<input type="text" id="f-user" maxlength="128" placeholder="User" )"
                         R"(value="al">)"),
             std::string(R"(<input type="text" id="f-site" maxlength="128" placeholder="Site" )"
                         R"(value="ex">)"),
             std::string(R"(<input type="text" id="f-status" maxlength="3" )"
                         R"(placeholder="Status" value="5xx">)"),
             std::string(R"(<button type="button" class="btn small primary" )"
                         R"(data-act="hcFilters">Apply</button><button type="button" )"
                         R"(class="btn small" data-act="hcClearFilters">Clear</button>)") +
                 c.pauseButton + "</div>",
             std::string(R"(<div id="r-reqstate">)") + Markup(RenderRReqstate(BuildRequests(ctx))) +
                 "</div>",
             std::string(R"(<table class="dg"><thead><tr><th>Time</th><th>Client</th>)"
                         R"(<th>User</th><th>Method</th><th>Site</th><th>Node</th>)"
                         R"(<th>Status</th><th>Size</th><th>Duration</th></tr></thead>)"
                         R"(<tbody id="req-body" data-max="5000">)") +
                 Markup(RenderReqrows(BuildRequests(ctx).Rows)) + "</tbody></table></div>",
         }) {
      // A substring search checks each piece's presence, not the order between pieces.
      EXPECT_NE(html.find(want), std::string::npos) << c.name << ": missing " << want;
    }
  }
}

TEST_F(RequestsEventsTest, AnUnavailableRequestsViewShowsOnlyTheNotice) {
  // The lines are fed while connected without the features, and still only the head and the notice
  // render.
  const Ctx ctx = CtxOf([](app::Snapshot& s) {
    s.Features.Edit().clear();
    Feed(s, {Line("a")});
  });
  EXPECT_EQ(Markup(RenderRequestsContent(ctx)),
            R"(<div class="page-head"><h1><i class="fa fa-stream" aria-hidden="true"></i>)"
            R"(Requests</h1></div><div class="banner warn" role="status"><i class="fa fa-info-circle" )"
            R"(aria-hidden="true"></i><span>This view is not available on this cluster )"
            R"(version.</span></div>)");
}

// ---- Request patches ----

TEST_F(RequestsEventsTest, RequestPatchesFollowTheViewTheLockAndTheNewLines) {
  // One expected patch. Reset and state patches carry an empty mode and a zero max.
  struct Want {
    std::string selector;
    std::string mode;
    int max;
    std::vector<std::string> sites;  // rows of the body patch, in order
  };
  struct Case {
    std::string_view name;
    std::string_view view;
    bool locked;
    std::optional<Lines> newLines;
    std::vector<Want> want;  // the state patch is always checked against r_reqstate
  };
  // No new lines (nullopt) re-renders the whole body newest first. An empty list yields only the
  // state patch. Given lines are prepended in the given order with the cap. Another view or a
  // locked console yields nothing.
  const Case cases[] = {
      {"events view", "events", false, std::nullopt, {}},
      {"locked console", "requests", true, Lines{Line("n")}, {}},
      {"reset re-renders every row",
       "requests",
       false,
       std::nullopt,
       {{"#r-reqstate", "", 0, {}}, {"#req-body", "", 0, {"new1", "new2", "old"}}}},
      {"empty list: the state only", "requests", false, Lines{}, {{"#r-reqstate", "", 0, {}}}},
      {"new lines prepended in the order given",
       "requests",
       false,
       Lines{Line("new1"), Line("new2")},
       {{"#r-reqstate", "", 0, {}}, {"#req-body", "prepend", 5000, {"new1", "new2"}}}},
  };
  for (const Case& c : cases) {
    const Ctx ctx = CtxOf([&](app::Snapshot& s) {
      s.Locked = c.locked;
      // Every case feeds the same two batches, so a reset body holds new1, new2, then old.
      Feed(s, {Line("old")});
      Feed(s, {Line("new1"), Line("new2")});
    });
    // newLines is passed apart from the stream, so a prepend patch renders exactly those lines
    // even though the stream holds more.
    Result<std::vector<Patch>> got = RequestPatches(c.view, ctx, c.newLines);
    ASSERT_TRUE(got.has_value()) << c.name;
    ASSERT_EQ(got->size(), c.want.size()) << c.name;
    for (size_t i = 0; i < c.want.size(); ++i) {
      const Patch& p = (*got)[i];
      const Want& w = c.want[i];
      EXPECT_EQ(p.Selector, w.selector) << c.name;
      EXPECT_EQ(p.Mode, w.mode) << c.name;
      EXPECT_EQ(p.Max, w.max) << c.name;
      if (w.selector == "#r-reqstate") {
        EXPECT_EQ(p.HTML.str(), Markup(RenderRReqstate(BuildRequests(ctx)))) << c.name;
        continue;
      }
      std::vector<ReqRow> rows;
      for (const std::string& site : w.sites) rows.push_back(BuildReqRow(ctx, Line(site)));
      EXPECT_EQ(p.HTML.str(), Markup(RenderReqrows(rows))) << c.name;
    }
  }
}

// 4995 held lines plus 10 new makes 5005, so the stream drops five and the count reads 5000. The
// dropped lines were shown before, so no heavy-traffic banner appears. The body patch renders only
// the ten new lines and carries the cap in Max.
TEST_F(RequestsEventsTest, TenNewLinesOnAFullTableTravelAloneWithTheCap) {
  Lines held(4995, Line("held"));
  Lines fresh;
  for (int i = 0; i < 10; ++i) fresh.push_back(Line("new" + std::to_string(i)));
  const Ctx ctx = CtxOf([&](app::Snapshot& s) {
    Feed(s, held);
    Feed(s, fresh);
  });
  Result<std::vector<Patch>> got = RequestPatches("requests", ctx, fresh);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 2u);
  EXPECT_NE((*got)[0].HTML.str().find("5000 lines shown"), std::string::npos);
  // Five held lines fell off the end, all shown before: no skipping to warn of.
  EXPECT_EQ((*got)[0].HTML.str().find("Heavy traffic"), std::string::npos);
  const Patch& body = (*got)[1];
  EXPECT_EQ(body.Mode, "prepend");
  EXPECT_EQ(body.Max, 5000);
  EXPECT_EQ(Count(body.HTML.str(), "<tr>"), 10u);
  EXPECT_EQ(body.HTML.str().find("held"), std::string::npos);
  // Prepending keeps the given order, so new0 precedes new9.
  EXPECT_LT(body.HTML.str().find(">new0<"), body.HTML.str().find(">new9<"));
}

// 5001 new lines in one call: only 5000 rows render, and the last line, marked beyond, is left
// out.
TEST_F(RequestsEventsTest, NewLinesBeyondTheCapAreNotRendered) {
  Lines many(5001, Line("kept"));
  many.back().Site = "beyond";
  Result<std::vector<Patch>> got = RequestPatches("requests", CtxOf([](app::Snapshot&) {}), many);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ(Count((*got)[1].HTML.str(), "<tr>"), 5000u);
  EXPECT_EQ((*got)[1].HTML.str().find("beyond"), std::string::npos);
}

// ---- Events ----

TEST_F(RequestsEventsTest, ShortCodeCutsTheBracketedDetail) {
  // shortCode cuts at the first '[' and trims whitespace on both sides of what precedes it, so "
  // \tNODE_DOWN \t[x] [y]" gives "NODE_DOWN". A code with no '[', or with only whitespace before
  // it, is returned unchanged, untrimmed.
  struct Case {
    std::string_view code;
    std::string_view want;
  };
  const Case cases[] = {
      {"NODE_DOWN [squid exited]", "NODE_DOWN"},
      {"NODE_DOWN[x]", "NODE_DOWN"},
      {" \tNODE_DOWN \t[x] [y]", "NODE_DOWN"},
      {"A[b[c", "A"},
      {"[kerberos] keytab", "[kerberos] keytab"},
      {"NODE_UP", "NODE_UP"},
      {"  padded  ", "  padded  "},
      {"", ""},
      {"   [x]", "   [x]"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortCode(c.code), c.want) << "code '" << c.code << "'";
}

TEST_F(RequestsEventsTest, AnEventRowKeepsKnownSeveritiesAndTheWholeCode) {
  struct Case {
    std::string_view severity;
    std::string_view want;
  };
  // Only the four exact lowercase severities are kept. Any other value, whether empty, upper case,
  // or merely containing a known word, becomes system.
  const Case cases[] = {{"info", "info"},         {"system", "system"},
                        {"warning", "warning"},   {"critical", "critical"},
                        {"notice", "system"},     {"", "system"},
                        {"INFO", "system"},       {"sev-x warning", "system"}};
  const Ctx ctx = CtxOf([](app::Snapshot&) {});
  for (const Case& c : cases) {
    // The row holds time, node, severity, short code, whole code and message.
    const EventRow row = BuildEventRow(ctx, Event("NODE_DOWN [squid]", std::string(c.severity)));
    EXPECT_EQ(row, (EventRow{"14:03:09.123", "px2", std::string(c.want), "NODE_DOWN",
                             "NODE_DOWN [squid]", "squid exited"}))
        << "severity '" << c.severity << "'";
  }
}

TEST_F(RequestsEventsTest, TheEventsModelTakesTheVisibleEventsInOrder) {
  // Events stay in the given order, B then A. EventsErr's message passes through as-is, unlike the
  // flattened request error.
  const Ctx ctx = CtxOf([](app::Snapshot& s) {
    s.Events.Edit() = {Event("B"), Event("A", "info")};
    s.EventsFresh = live::kUnknown;
    s.EventsErr = Error("journal broke");
  });
  const EventsVM vm = BuildEvents(ctx);
  EXPECT_EQ(vm.Fresh, live::kUnknown);
  EXPECT_EQ(vm.Err, "journal broke");
  EXPECT_FALSE(vm.Unavailable);
  ASSERT_EQ(vm.Rows.size(), 2u);
  EXPECT_EQ(vm.Rows[0].Code, "B");
  EXPECT_EQ(vm.Rows[1].Severity, "info");
}

// The error banner sits before the card, outside it. The card's class carries the freshness, and
// the badge shows the short code as text, the whole code as its title, and the severity as a
// class.
TEST_F(RequestsEventsTest, TheEventListShowsErrorFreshnessBadgesAndAnEmptyNote) {
  const Ctx ctx = CtxOf([](app::Snapshot&) {});
  const EventRow row = BuildEventRow(ctx, Event("NODE_DOWN [squid exited]"));
  EventsVM vm{.C = ctx, .Fresh = live::kStale, .Err = "journal broke", .Rows = {row}};
  EXPECT_EQ(Markup(RenderREvents(vm)),
            R"(<div class="banner crit"><span>journal broke</span></div>)"
            R"(<div class="card events stale"><div class="ev">)"
            R"(<span class="ev-time mono muted">14:03:09.123</span><span class="ev-code">)"
            R"(<span class="badge sev-warning" title="NODE_DOWN [squid exited]">NODE_DOWN</span>)"
            R"(</span><b class="ev-node" title="px2">px2</b>)"
            R"(<span class="ev-msg">squid exited</span></div></div>)");

  // Without rows, the card holds a "No events." note instead.
  EventsVM empty{.C = ctx, .Fresh = live::kFresh};
  EXPECT_EQ(Markup(RenderREvents(empty)),
            R"(<div class="card events fresh"><div class="ev-none muted">No events.</div></div>)");
}

// The clear button sits in the head in both cases. An offered view wraps the region in #r-events,
// the target EventPatches replaces. A missing feature shows the notice even though events exist.
TEST_F(RequestsEventsTest, TheEventsViewHasTheClearButtonAndTheRegionOrTheNotice) {
  const std::string head =
      R"(<div class="page-head"><h1><i class="fa fa-list-alt" aria-hidden="true"></i>Events)"
      R"(</h1><div class="right"><button type="button" class="btn small" )"
      R"(data-act="hcClearEvents"><i class="fa fa-eraser" aria-hidden="true"></i>Clear)"
      R"(</button></div></div>)";
  const Ctx offered = CtxOf([](app::Snapshot& s) { s.Events.Edit() = {Event("A")}; });
  EXPECT_EQ(Markup(RenderEventsContent(offered)),
            head + R"(<div id="r-events">)" + Markup(RenderREvents(BuildEvents(offered))) +
                "</div>");

  const Ctx missing = CtxOf([](app::Snapshot& s) {
    s.Features.Edit().clear();
    s.Events.Edit() = {Event("A")};
  });
  EXPECT_EQ(Markup(RenderEventsContent(missing)),
            head + R"(<div class="banner warn" role="status"><i class="fa fa-info-circle" )"
                   R"(aria-hidden="true"></i><span>This view is not available on this )"
                   R"(cluster version.</span></div>)");
}

// One replace patch for #r-events is expected only for the events view on an unlocked console with
// the feature offered. Every other case returns an empty list, not an error.
TEST_F(RequestsEventsTest, EventPatchesOnlyForTheShownUnlockedOfferedView) {
  struct Case {
    std::string_view name;
    std::string_view view;
    Edit edit;
    bool want;
  };
  const Case cases[] = {
      {"events view", "events", [](app::Snapshot&) {}, true},
      {"requests view", "requests", [](app::Snapshot&) {}, false},
      {"locked console", "events", [](app::Snapshot& s) { s.Locked = true; }, false},
      {"feature missing", "events", [](app::Snapshot& s) { s.Features.Edit().clear(); }, false},
  };
  for (const Case& c : cases) {
    const Ctx ctx = CtxOf([&](app::Snapshot& s) {
      s.Events.Edit() = {Event("A")};
      c.edit(s);
    });
    Result<std::vector<Patch>> got = EventPatches(c.view, ctx);
    ASSERT_TRUE(got.has_value()) << c.name;
    if (!c.want) {
      EXPECT_TRUE(got->empty()) << c.name;
      continue;
    }
    ASSERT_EQ(got->size(), 1u) << c.name;
    // The patch must carry the region's own render with an empty mode and zero max, matching the
    // reset patches of the requests view.
    EXPECT_EQ((*got)[0], (Patch{"#r-events", *RenderREvents(BuildEvents(ctx)), "", 0})) << c.name;
  }
}

// ---- Both views ----

TEST_F(RequestsEventsTest, ClusterTextsAreEscapedEverywhere) {
  // Puts the markup-bearing text into every filter, request field, error, event field and event
  // code, then checks three renders for it.
  const std::string bad(kHostile);
  const Ctx ctx = CtxOf([&](app::Snapshot& s) {
    s.Requests.SetFilters(
        model::RequestFilters{.Node = bad, .Client = bad, .User = bad, .Site = bad, .Status = bad});
    Feed(s, {model::RequestLine{.TsMs = kTsMs, .Node = bad, .Client = bad, .User = bad,
                                .Method = bad, .Site = bad, .Status = 200}});
    s.RequestsFresh = live::kUnknown;
    s.RequestsErr = Error(bad);
    s.Events.Edit() = {model::ClusterEvent{.ID = bad, .TsMs = kTsMs, .Node = bad, .Severity = bad,
                                    .Code = bad + "[" + bad + "]", .Message = bad}};
    s.EventsErr = Error(bad);
  });
  struct Case {
    std::string_view name;
    std::string html;
    size_t escaped;  // how many times the hostile text appears, escaped
  };
  // Reset patches carry the state region and the whole body. That is the error plus five cells
  // (client, user, method, site, node), since filters are not part of the patches.
  Result<std::vector<Patch>> patches = RequestPatches("requests", ctx, std::nullopt);
  ASSERT_TRUE(patches.has_value());
  const Case cases[] = {
      {"requests view", Markup(RenderRequestsContent(ctx)), 11},  // 5 filters, err, 5 cells
      {"request patches", (*patches)[0].HTML.str() + (*patches)[1].HTML.str(), 6},
      // err, short code, whole code (twice) as tooltip, node text and tooltip, message
      {"events view", Markup(RenderEventsContent(ctx)), 7},
  };
  for (const Case& c : cases) {
    // Looks for the raw tag opening, which escaping must remove everywhere.
    EXPECT_EQ(c.html.find('<' + std::string("img")), std::string::npos) << c.name;
    EXPECT_EQ(Count(c.html, kHostileEscaped), c.escaped) << c.name;
  }
}

// The filter form, the pause button and the clear button are read by the
// page script: check the markup against the embedded app.js itself.
TEST_F(RequestsEventsTest, TheMarkupMatchesWhatThePageScriptReads) {
  // The script is read from the embedded assets by its path, the same copy the page is served.
  const std::optional<std::string_view> script = assets::Find("static/js/app.js");
  ASSERT_TRUE(script.has_value());
  const std::string js(*script);
  const Ctx ctx = CtxOf([](app::Snapshot&) {});
  const std::string requests = Markup(RenderRequestsContent(ctx));
  const std::string events = Markup(RenderEventsContent(ctx));

  std::smatch fields;
  // Takes the list inside hcFilterFields; each quoted lowercase name there must have a text input
  // with id f-<name>, and exactly five are expected.
  ASSERT_TRUE(std::regex_search(js, fields, std::regex(R"(var hcFilterFields = \[([^\]]*)\])")));
  const std::string list = fields[1];
  const std::regex quoted("'([a-z]+)'");
  // Confirms the script builds input ids with the f- prefix, which the loop below assumes.
  EXPECT_NE(js.find("hcVal('f-' + k)"), std::string::npos);
  size_t n = 0;
  for (auto it = std::sregex_iterator(list.begin(), list.end(), quoted);
       it != std::sregex_iterator(); ++it, ++n) {
    const std::string id = "f-" + (*it)[1].str();
    EXPECT_NE(requests.find("<input type=\"text\" id=\"" + id + "\""), std::string::npos) << id;
  }
  EXPECT_EQ(n, 5u);

  // The script finds the pause button by id and compares data-paused to the string 'true', which
  // matches the markup's data-paused="true" or "false".
  EXPECT_NE(js.find("hcById('pausebtn')"), std::string::npos);
  EXPECT_NE(js.find("getAttribute('data-paused') === 'true'"), std::string::npos);
  EXPECT_NE(requests.find(R"(id="pausebtn")"), std::string::npos);

  struct Act {
    std::string_view fn;
    const std::string* html;
  };
  // Each action must be registered in the script as a click with an empty argument list, and
  // appear on exactly one button in its page.
  for (const Act& a : {Act{"hcFilters", &requests}, Act{"hcClearFilters", &requests},
                       Act{"hcPause", &requests}, Act{"hcClearEvents", &events}}) {
    const std::string fn(a.fn);
    EXPECT_NE(js.find(fn + ": ['click', []]"), std::string::npos) << fn;
    EXPECT_TRUE(std::regex_search(*a.html, std::regex("<button [^>]*data-act=\"" + fn + "\"")))
        << fn;
    EXPECT_EQ(Count(*a.html, "data-act=\"" + fn + "\""), 1u) << fn;
  }
}

}  // namespace
}  // namespace tarvolin::pages
