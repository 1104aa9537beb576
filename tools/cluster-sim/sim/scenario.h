// Scripted scenarios: control commands applied at set times after the
// simulator starts, read from a JSON file such as
//   {"repeat_s": 120, "steps": [{"at_s": 10, "control": {"nodes": [...]}}, ...]}
// Times count real seconds (a frozen simulation clock does not stop them);
// with "repeat_s" the whole list starts again every so many seconds.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/stop.h"
#include "sim/control.h"

namespace tarvolin::sim {

struct ScenarioStep {
  std::chrono::milliseconds At{0};
  ControlCommand Command;
};

struct Scenario {
  std::vector<ScenarioStep> Steps;  // in time order
  std::chrono::milliseconds RepeatEvery{0};
};

inline constexpr size_t kMaxScenarioSteps = 10000;

Result<Scenario> ParseScenario(const nlohmann::json& j, int nodeCount);
Result<Scenario> LoadScenario(const std::filesystem::path& path, int nodeCount);

// Plays a scenario on a task of its own from Start until Stop.
class ScenarioRunner {
 public:
  using Apply = std::function<void(const ControlCommand&)>;

  ScenarioRunner(Scenario scenario, Apply apply);
  ~ScenarioRunner() { Stop(); }
  ScenarioRunner(const ScenarioRunner&) = delete;
  ScenarioRunner& operator=(const ScenarioRunner&) = delete;

  void Start();
  void Stop();

 private:
  void Run(StopToken stop);

  const Scenario scenario_;
  const Apply apply_;
  StopSource stop_;
  std::thread thread_;
};

}  // namespace tarvolin::sim
