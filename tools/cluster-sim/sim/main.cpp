// tarvolin-cluster-sim: the simulated cluster console service. See HelpText
// in cli.cpp for the command line.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <httplib.h>

#include "sim/cli.h"
#include "sim/simulator.h"
#include "sim/state_dir.h"

namespace {

using namespace tarvolin::sim;

// Runs the simulator until SIGINT or SIGTERM arrives, then stops it and returns 0; if the
// simulator fails to start, it prints the error and returns 1.
int Serve(ServeCommand& cmd) {
  // Blocked before any task starts, so that only sigwait below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Threads started after this point inherit the blocked mask.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto sim = Simulator::Start(std::move(cmd.Options));
  if (!sim) {
    std::fprintf(stderr, "tarvolin-cluster-sim: %s\n", sim.error().message().c_str());
    return 1;
  }
  std::printf("listening on %s\n", (*sim)->Address().Text().c_str());
  // Flushed at once so that a parent reading stdout through a pipe sees the address while the
  // service runs.
  std::fflush(stdout);
  int signal = 0;
  // Waits for either signal; which one arrived is not used.
  sigwait(&stopSignals, &signal);
  (*sim)->Stop();
  return 0;
}

// Issues an access certificate and prints its ID. A PKCS#12 bundle gets its password only from the
// environment variable, and an unset or empty variable is refused with exit 1.
int Issue(IssueCommand& cmd) {
  if (cmd.Request.Format == AccessFormat::kPKCS12) {
    const char* password = std::getenv(kPasswordVariable);
    if (password == nullptr || *password == '\0') {
      std::fprintf(stderr, "tarvolin-cluster-sim: set %s to the password of the PKCS#12 bundle\n",
                   kPasswordVariable);
      return 1;
    }
    cmd.Request.Password = password;
  }
  auto id = IssueAccessCertificate(cmd.Request);
  if (!id) {
    std::fprintf(stderr, "tarvolin-cluster-sim: %s\n", id.error().message().c_str());
    return 1;
  }
  std::printf("%s\n", id->c_str());
  return 0;
}

// Reads the port and token from the state directory, then sends them to the local control
// endpoint: a POST with the command as JSON, or a GET when no command is given.
int Control(const ControlCommandLine& cmd) {
  auto access = ReadControl(cmd.StateDir);
  if (!access) {
    std::fprintf(stderr, "tarvolin-cluster-sim: %s\n", access.error().message().c_str());
    return 1;
  }
  httplib::Client client("127.0.0.1", access->Port);
  client.set_connection_timeout(5);
  client.set_read_timeout(30);
  const httplib::Headers headers = {{"Authorization", "Bearer " + access->Token}};
  auto res = cmd.Command ? client.Post("/control", headers, cmd.Command->dump(), "application/json")
                         : client.Get("/control", headers);
  if (!res) {
    std::fprintf(stderr, "tarvolin-cluster-sim: the control endpoint does not answer (%s)\n",
                 httplib::to_string(res.error()).c_str());
    return 1;
  }
  // On 200 the reply body goes to stdout; any other status sends it to stderr and exits with 1.
  std::fputs(res->body.c_str(), res->status == 200 ? stdout : stderr);
  return res->status == 200 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Each of the server's worker threads would otherwise get a malloc arena of
  // its own, each growing to its own high-water mark: two keep a long run's
  // memory flat.
  mallopt(M_ARENA_MAX, 2);
  std::vector<std::string> args(argv + 1, argv + argc);
  auto command = ParseCommandLine(args);
  if (!command) {
    std::fprintf(stderr, "tarvolin-cluster-sim: %s\n", command.error().message().c_str());
    // Command-line errors exit with 2; the other commands report failures with 1.
    return 2;
  }
  if (std::holds_alternative<HelpCommand>(*command)) {
    std::fputs(HelpText(), stdout);
    return 0;
  }
  if (auto* serve = std::get_if<ServeCommand>(&*command)) return Serve(*serve);
  if (auto* issue = std::get_if<IssueCommand>(&*command)) return Issue(*issue);
  // Anything that is neither help, serve nor issue is taken as the control command; std::get
  // throws if the variant holds some other type.
  return Control(std::get<ControlCommandLine>(*command));
}
