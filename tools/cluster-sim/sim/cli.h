// The command line of tarvolin-cluster-sim: "serve", "issue", "control" and
// the help text. Parsing only; main runs what it returns. Scripts rely on
// these names, so they stay stable.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "sim/simulator.h"
#include "sim/state_dir.h"

namespace tarvolin::sim {

struct HelpCommand {};

struct ServeCommand {
  SimOptions Options;
};

struct IssueCommand {
  IssueRequest Request;  // Password still empty: main reads it from the environment
};

struct ControlCommandLine {
  std::filesystem::path StateDir;
  std::optional<nlohmann::json> Command;  // absent: report the switches in force
};

using Command = std::variant<HelpCommand, ServeCommand, IssueCommand, ControlCommandLine>;

// Parses the arguments after the program name. Errors are usage errors.
Result<Command> ParseCommandLine(const std::vector<std::string>& args);

// The text that --help prints.
const char* HelpText();

// Environment variable that holds the PKCS#12 password of "issue".
inline constexpr char kPasswordVariable[] = "TARVOLIN_CERT_PASSWORD";

}  // namespace tarvolin::sim
