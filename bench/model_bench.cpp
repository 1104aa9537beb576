// Decoding a cluster summary: the strict record readers (JSON parse
// included), nlohmann/json's and simdjson On-Demand's, against the JSON parse
// alone and against a simdjson DOM parse of the same bytes, which is the
// floor for any reader. The summary is the largest reply the console reads on
// every refresh. The readers report their speed as a share of the DOM
// parse's, measured in the same run ("of_dom"). Also the node search, which
// folds every node's texts on every render of the node grid while a query is
// set.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "model/ondemand_wire.h"
#include "model/wire.h"

namespace tarvolin::model {
namespace {

Node MakeNode(int64_t i) {
  Node n{.ID = i, .Name = "proxy-" + std::to_string(i), .Address = "10.0." + std::to_string(i / 250) + "." +
                                                                   std::to_string(i % 250 + 1),
         .Port = 3128, .Site = "site-" + std::to_string(i % 7), .State = i % 5 == 0 ? "draining" : "up",
         .AdminState = "ready", .ConfiguredEnabled = true, .RateWindowMs = 10000};
  if (i % 10 == 3) {
    n.StateReason = "agent did not answer";
    return n;  // a node with no figures: every nullable key is null
  }
  n.Weight = 100;
  n.Agent = Agent{.Reply = "up " + std::to_string(i % 100) + "%", .LoadPct = 12.5 + double(i % 80),
                  .CPUPct = 3.25 + double(i % 50), .Users = i * 3, .ReportedAtMs = 1700000000000 + i};
  n.SessionsCurrent = i * 7;
  n.RequestsRate = 150.75 + double(i);
  n.RequestsTotal = 123456789 + i;
  n.BytesInRate = 1.5e6 + double(i);
  n.BytesOutRate = 3.25e6 + double(i);
  n.LatencyMs = 1.375;
  n.TotalBytes = 9876543210 + i;
  n.LastCheck = LastCheck{.Status = "L7OK", .DurationMs = 3, .AgeS = 2};
  return n;
}

std::string SummaryBytes(int64_t nodes) {
  Summary s;
  s.ObservedAtMs = 1700000000123;
  s.LoadBalancer = LoadBalancer{.Name = "lb1", .Listen = "0.0.0.0:3128", .VIP = "10.0.0.100", .Role = "master",
                                .Failover = Failover{.Enabled = true, .ActiveOwner = "lb1", .Peer = "lb2",
                                                     .PeerReachable = true},
                                .Health = "up", .Algorithm = "leastconn", .UptimeS = 86400,
                                .CurrentConnections = 420, .SessionsRate = 12.5, .BytesInRate = 1e7,
                                .BytesOutRate = 2e7, .RateWindowMs = 10000, .NICSpeedMbps = 1000, .CPUPct = 7.5,
                                .MemUsedMB = 512, .MemTotalMB = 4096, .LatencyMs = 1.25, .ITCharter = true};
  for (int64_t i = 1; i <= nodes; ++i) s.Nodes.push_back(MakeNode(i));
  s.StatusBar = StatusBar{.ClusterHealthPct = 96.5, .ActiveSockets = 1200};
  return Encode(s);
}

// The body of a successful summary reply.
std::string ReplyBytes(int64_t nodes) {
  return R"({"success":true,"error":null,"data":)" + SummaryBytes(nodes) + "}";
}

double CpuSeconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

// Runs `read` over `bytes` as the benchmark's loop, then reports its speed
// as a share of a simdjson DOM parse's on the same bytes. The two are timed
// in turns, one run each, for half a second of CPU time, so that a change of
// load on the machine weighs on both alike.
template <class F>
void ReadLoop(benchmark::State& state, const std::string& bytes, F read) {
  for (auto _ : state) read();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.counters["bytes"] = double(bytes.size());

  const simdjson::padded_string padded(bytes);
  simdjson::dom::parser parser;
  double domSeconds = 0;
  double readSeconds = 0;
  while (domSeconds + readSeconds < 0.5) {
    double start = CpuSeconds();
    simdjson::dom::element doc;
    if (parser.parse(padded).get(doc) != simdjson::SUCCESS) return;
    benchmark::DoNotOptimize(doc);
    domSeconds += CpuSeconds() - start;
    start = CpuSeconds();
    read();
    readSeconds += CpuSeconds() - start;
  }
  state.counters["of_dom"] = domSeconds / readSeconds;
}

void BM_DecodeSummary(benchmark::State& state) {
  const std::string bytes = SummaryBytes(state.range(0));
  ReadLoop(state, bytes, [&] {
    Result<Summary> got = Parse<Summary>(bytes);
    if (!got) state.SkipWithError(got.error().message().c_str());
    benchmark::DoNotOptimize(got);
  });
}

void BM_DecodeSummaryOnDemand(benchmark::State& state) {
  const std::string bytes = SummaryBytes(state.range(0));
  ReadLoop(state, bytes, [&] {
    Result<Summary> got = ParseOnDemand<Summary>(bytes);
    if (!got) state.SkipWithError(got.error().message().c_str());
    benchmark::DoNotOptimize(got);
  });
}

// The client's reading of a summary reply: envelope, secret-word watch and
// record in one pass.
void BM_ReadSummaryReplyOnDemand(benchmark::State& state) {
  const std::string bytes = ReplyBytes(state.range(0));
  ReadLoop(state, bytes, [&] {
    Reply<Summary> got = ReadReply<Summary>(bytes, "apikey");
    if (got.outcome != ReplyOutcome::kRead || !got.record) state.SkipWithError("reply not read");
    benchmark::DoNotOptimize(got);
  });
}

void BM_NlohmannParseOnly(benchmark::State& state) {
  const std::string bytes = SummaryBytes(state.range(0));
  for (auto _ : state) {
    nlohmann::json j = nlohmann::json::parse(bytes, nullptr, false);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_SimdjsonDOM(benchmark::State& state) {
  const simdjson::padded_string bytes(SummaryBytes(state.range(0)));
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element doc;
    if (parser.parse(bytes).get(doc) != simdjson::SUCCESS) state.SkipWithError("simdjson parse failed");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_EncodeSummary(benchmark::State& state) {
  const std::string bytes = SummaryBytes(state.range(0));
  const Summary s = *Parse<Summary>(bytes);
  for (auto _ : state) {
    std::string out = Encode(s);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// One pass of the node search over a cluster of 3000 nodes whose sites hold
// accented capitals; arg 0 searches an ASCII query, arg 1 one that folds.
void BM_NodeSearch(benchmark::State& state) {
  std::vector<Node> nodes;
  for (int64_t i = 0; i < 3000; ++i) {
    nodes.push_back(MakeNode(i));
    nodes.back().Site = i % 2 ? "Zürich-Straße " + std::to_string(i % 7) : "ÉTÉ-" + std::to_string(i % 7);
  }
  const std::string query = state.range(0) == 0 ? "proxy-2999" : "STRASSE 6";
  for (auto _ : state) {
    int matches = 0;
    for (const Node& n : nodes) matches += n.Matches(query, "10.0.0.1") ? 1 : 0;
    benchmark::DoNotOptimize(matches);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(nodes.size()));
}

BENCHMARK(BM_DecodeSummary)->Arg(64)->Arg(1000);
BENCHMARK(BM_DecodeSummaryOnDemand)->Arg(64)->Arg(1000);
BENCHMARK(BM_ReadSummaryReplyOnDemand)->Arg(1000);
BENCHMARK(BM_NlohmannParseOnly)->Arg(64)->Arg(1000);
BENCHMARK(BM_SimdjsonDOM)->Arg(64)->Arg(1000);
BENCHMARK(BM_EncodeSummary)->Arg(64)->Arg(1000);
BENCHMARK(BM_NodeSearch)->Arg(0)->Arg(1);

}  // namespace
}  // namespace tarvolin::model
