// The control endpoint of the simulated service: plain HTTP on the loopback
// address, for the local user only. Every request must carry the bearer token
// that only the token file (mode 0600 in the state folder) reveals.
// GET /control reports the switches in force; POST /control applies a
// control command. Owns its accept task; Stop ends it and waits.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace httplib {
class Server;
}

namespace tarvolin::sim {

class ControlServer {
 public:
  // Given a command, applies it; given nothing, describes. Returns the state
  // after the command, or why it was refused.
  using Handler = std::function<Result<nlohmann::json>(const nlohmann::json* command)>;

  ControlServer(std::string token, Handler handler);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Binds 127.0.0.1 on a free port and returns it.
  Result<int> Bind();
  Result<void> Start();
  void Stop();

 private:
  const std::string token_;
  const Handler handler_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
};

// A fresh random token: 32 bytes in hex.
Result<std::string> NewToken();

}  // namespace tarvolin::sim
