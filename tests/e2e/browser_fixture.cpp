// Browser mode with the fake controller, for the Chromium tests: serves on
// 127.0.0.1 with a port picked at run time, prints the page address as its
// first line and serves until its standard input closes. OpenFolder shows
// the folder given as the first argument.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "base/stop.h"
#include "e2e/hosts_fixture.h"
#include "ui/browser_host.h"

int main(int argc, char** argv) {
  using namespace tarvolin;
  testing::FakeBridge bridge(argc > 1 ? argv[1] : "/var/log/tarvolin");
  tarvolin::Result<ui::ServeAddress> address = ui::ParseServeAddress("127.0.0.1:0");
  if (!address) return 2;

  StopSource stop;
  std::jthread watcher([&stop] {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    stop.request_stop();
  });
  ui::ServeOptions options;
  options.address = *address;
  tarvolin::Result<void> served = ui::ServeBrowser(bridge, options, stop.get_token());
  if (!served) {
    std::fprintf(stderr, "%s\n", served.error().message().c_str());
    std::fflush(stderr);
    std::_Exit(1);  // the watcher may still wait on standard input
  }
  return 0;
}
