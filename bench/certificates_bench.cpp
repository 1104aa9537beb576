// The cost of loading a PKCS#12 bundle: as the tools write it (2048
// iterations), at the iteration bound for every derivation (with an empty
// password the MAC is derived twice: the most one load may cost), and a
// small hostile bundle claiming 2^31-1 iterations, which is refused unopened.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "certificates/bundle.h"
#include "certificates/loaders.h"
#include "issuer/issuer.h"

namespace tarvolin::certificates {
namespace {

std::string Bundle(const std::string& password, int iterations) {
  static const sim::Issued issued = [] {
    auto ca = sim::Authority::Create("Bench CA");
    if (!ca) std::abort();
    auto access = ca->IssueAccess({});
    if (!access) std::abort();
    return *access;
  }();
  sim::PKCS12Options options;
  options.password = password;
  options.iterations = iterations;
  auto p12 = sim::ExportPKCS12(issued, options);
  if (!p12) std::abort();
  return *p12;
}

void Load(benchmark::State& state, const std::string& p12, const std::string& password,
          Status want) {
  for (auto _ : state) {
    certificates::Bundle b = LoadPKCS12(p12, password, SystemNow());
    if (b.Status != want) state.SkipWithError(b.Reason.c_str());
  }
}

void BM_LoadAsToolsWriteIt(benchmark::State& state) {
  Load(state, Bundle("bench", 2048), "bench", Status::kOK);
}
BENCHMARK(BM_LoadAsToolsWriteIt)->Unit(benchmark::kMillisecond);

void BM_LoadAtTheIterationBound(benchmark::State& state) {
  Load(state, Bundle("bench", static_cast<int>(kMaxPKCS12Iterations)), "bench", Status::kOK);
}
BENCHMARK(BM_LoadAtTheIterationBound)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadAtTheIterationBoundEmptyPassword(benchmark::State& state) {
  Load(state, Bundle("", static_cast<int>(kMaxPKCS12Iterations)), "", Status::kOK);
}
BENCHMARK(BM_LoadAtTheIterationBoundEmptyPassword)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RefuseAClaimOf2To31Iterations(benchmark::State& state) {
  sim::ClaimedCost cost;
  cost.macIterations = INT32_MAX;
  auto hostile = sim::ClaimCost(Bundle("bench", 2048), "bench", cost);
  if (!hostile) std::abort();
  Load(state, *hostile, "bench", Status::kUnreadable);
}
BENCHMARK(BM_RefuseAClaimOf2To31Iterations)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvolin::certificates
