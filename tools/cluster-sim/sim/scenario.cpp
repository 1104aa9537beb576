/*
 * Reads a scenario from JSON and plays it. ParseScenario checks the keys, turns at_s and repeat_s
 * into milliseconds with Seconds, parses each control against the node count, sorts the steps
 * stably by time and requires the repeat period to exceed the last step. ScenarioRunner sleeps on
 * its own thread until each step's offset from the cycle start and hands the command to the Apply
 * callback.
 */
#include "sim/scenario.h"

#include <algorithm>
#include <cmath>

#include "platform/files.h"
#include "sim/text.h"

namespace tarvolin::sim {
namespace {

constexpr double kMaxSeconds = 30.0 * 86400;
// The most that a scenario file may hold.
constexpr uint64_t kMaxScenarioBytes = 16 << 20;

Result<std::chrono::milliseconds> Seconds(const nlohmann::json& v, std::string_view key) {
  if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0 ||
      v.get<double>() > kMaxSeconds) {
    return Fail(Cat(key, " must be a number of seconds from 0 to 30 days"));
  }
  return std::chrono::milliseconds(std::llround(v.get<double>() * 1000));
}

}  // namespace

Result<Scenario> ParseScenario(const nlohmann::json& j, int nodeCount) {
  if (!j.is_object()) return Fail("a scenario must be a JSON object");
  // Any other key is refused, so a misspelt key fails instead of being ignored.
  for (const auto& [key, value] : j.items()) {
    if (key != "steps" && key != "repeat_s") return Fail(Cat("unknown key \"", key, "\" in the scenario"));
  }
  Scenario s;
  if (j.contains("repeat_s")) {
    auto every = Seconds(j["repeat_s"], "repeat_s");
    if (!every) return Fail(every.error());
    s.RepeatEvery = *every;
  }
  if (!j.contains("steps") || !j["steps"].is_array() || j["steps"].size() > kMaxScenarioSteps) {
    return Fail("a scenario needs \"steps\": a list of at most 10000 steps");
  }
  size_t index = 0;
  for (const nlohmann::json& step : j["steps"]) {
    ++index;
    // Errors are prefixed with the step's position, counted from 1.
    auto where = [&](const Error& e) { return e.Wrap(Cat("step ", index)); };
    if (!step.is_object() || !step.contains("at_s") || !step.contains("control") || step.size() != 2) {
      return Fail(Cat("step ", index, ": a step holds exactly \"at_s\" and \"control\""));
    }
    auto at = Seconds(step["at_s"], "at_s");
    if (!at) return Fail(where(at.error()));
    auto command = ParseControl(step["control"], nodeCount);
    if (!command) return Fail(where(command.error()));
    s.Steps.push_back(ScenarioStep{*at, *std::move(command)});
  }
  // Steps of the same time keep their file order.
  for (size_t i = 1; i < s.Steps.size(); ++i) {
    // Insertion sort moves a step back only past strictly later times, so equal times keep file
    // order.
    for (size_t j = i; j > 0 && s.Steps[j].At < s.Steps[j - 1].At; --j) std::swap(s.Steps[j], s.Steps[j - 1]);
  }
  // A zero repeat_s plays once; otherwise steps at 10 s and 60 s need repeat_s above 60.
  if (s.RepeatEvery.count() > 0 && !s.Steps.empty() && s.RepeatEvery <= s.Steps.back().At) {
    return Fail("repeat_s must be later than the last step");
  }
  return s;
}

Result<Scenario> LoadScenario(const std::filesystem::path& path, int nodeCount) {
  auto text = platform::ReadFile(path, kMaxScenarioBytes);
  if (!text) return Fail(text.error().Wrap(Cat("cannot read the scenario ", path.string())));
  nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded()) return Fail(Cat("the scenario ", path.string(), " is not JSON"));
  auto s = ParseScenario(j, nodeCount);
  if (!s) return Fail(s.error().Wrap(Cat("scenario ", path.string())));
  return s;
}

ScenarioRunner::ScenarioRunner(Scenario scenario, Apply apply)
    : scenario_(std::move(scenario)), apply_(std::move(apply)) {}

void ScenarioRunner::Start() {
  // An empty scenario starts no thread, so Stop returns at once.
  if (scenario_.Steps.empty()) return;
  thread_ = std::thread([this] { Run(stop_.get_token()); });
}

void ScenarioRunner::Stop() {
  if (!thread_.joinable()) return;
  stop_.request_stop();
  thread_.join();
}

void ScenarioRunner::Run(StopToken stop) {
  auto cycleStart = std::chrono::steady_clock::now();
  while (!stop.stop_requested()) {
    for (const ScenarioStep& step : scenario_.Steps) {
      if (!SleepUntil(stop, cycleStart + step.At)) return;
      apply_(step.Command);
    }
    if (scenario_.RepeatEvery.count() == 0) return;
    // Advancing from the previous cycle start, not from now, keeps slow steps from pushing later
    // cycles back.
    cycleStart += scenario_.RepeatEvery;
  }
}

}  // namespace tarvolin::sim
