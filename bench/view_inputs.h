// The made-up inputs of the view benchmarks, shared with page_views_fixture
// so that the page is timed on exactly what the program was: request lines
// as a busy proxy cluster logs them, and a day's history of 20 nodes with
// every tenth point missing (an agent outage), so paths break.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/history.h"
#include "model/requests.h"

namespace tarvolin::bench {

inline constexpr int64_t kStartMs = 1709820189123;
inline constexpr int kNodes = 20;
inline constexpr int64_t kDayMs = 86'400'000;
inline constexpr int64_t kToMs = 1'705'276'800'000;  // 2024-01-15 00:00 UTC

// `n` request lines numbered from `offset`, newest last.
inline std::vector<model::RequestLine> MakeLines(int n, int64_t offset) {
  std::vector<model::RequestLine> lines;
  lines.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int64_t k = offset + i;
    lines.push_back(model::RequestLine{
        .TsMs = kStartMs + k * 7,
        .Node = "proxy-" + std::to_string(k % 6),
        .Client = "10.20." + std::to_string(k % 250) + "." + std::to_string(k % 199 + 1),
        .User = k % 4 == 0 ? "" : "user" + std::to_string(k % 900) + "@corp.example",
        .Method = k % 9 == 0 ? "CONNECT" : "GET",
        .Site = "www.site-" + std::to_string(k % 1300) + ".example.org",
        .Status = k % 23 == 0 ? 503 : (k % 11 == 0 ? 404 : 200),
        .Bytes = 512 + k * 131 % 4000000,
        .DurationMs = k * 17 % 9000});
  }
  return lines;
}

// 24 hours of kNodes nodes, one point every `stepS` seconds.
inline model::History DayHistory(int64_t stepS) {
  model::History h{.Range = "24h", .StepS = stepS, .FromMs = kToMs - kDayMs, .ToMs = kToMs};
  for (int n = 0; n < kNodes; ++n) {
    model::NodeHistory node{.ID = n + 1, .Name = "proxy-" + std::to_string(n + 1), .Points = {}};
    int i = 0;
    for (int64_t t = h.FromMs; t <= h.ToMs; t += stepS * 1000, ++i) {
      model::NodePoint p{.TsMs = t};
      if ((i + n) % 10 != 0) p.BytesPerS = 1.5e6 + 4e4 * ((i * 7 + n * 13) % 97);
      node.Points.push_back(p);
    }
    h.Nodes.push_back(std::move(node));
  }
  return h;
}

}  // namespace tarvolin::bench
