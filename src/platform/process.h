// What the process receives from the system at start, as UTF-8 text: the
// command-line arguments and environment variables. On Windows the C
// runtime hands both over in the ANSI code page, which cannot hold every
// name; these read the system's UTF-16 originals instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::platform {

// The arguments after the program's name.
std::vector<std::string> CommandLineArgs(int argc, char** argv);

// The value of an environment variable; nullopt when it is not set.
std::optional<std::string> EnvironmentVariable(std::string_view name);

// Makes the text the console writes to a terminal read as UTF-8 there (the
// Windows console's output code page); nothing elsewhere. Call once, early.
void UseUtf8Terminal();

// A peer that closes its end of a socket or pipe must not end the process
// (SIGPIPE on Linux; Windows has no such signal).
void IgnoreBrokenPipes();

}  // namespace tarvolin::platform
