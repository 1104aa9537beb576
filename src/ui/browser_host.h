// Browser mode: the console's page served over HTTP on a loopback address,
// for machines without a display and for end-to-end tests in a browser. The
// page address carries a random 128-bit token; bound calls arrive as
// POST /call/<name> with the JSON array of arguments (the reply carries the
// Result, and in its Tarvolin-Event-Id header the id of the last event pushed
// before it), pushes leave as numbered server-sent events of GET /events.
// Certificate files the operator chooses are read by the page and sent as a
// drop ("dropCertificate"). Requests without the token, with another Host
// than the served address or with a foreign Origin are refused from their
// head alone (http_server.h bounds what any connection may cost).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/stop.h"
#include "logs/logger.h"
#include "ui/bridge.h"
#include "ui/serve_address.h"

namespace tarvolin::ui {

struct ServeOptions {
  ServeAddress address;
  // Called once on the dispatcher thread after the host is attached and
  // before the server accepts requests (start-up passes the application's
  // Start).
  std::function<void()> start;
  // Receives "http://<address>/?token=<token>" once the server listens;
  // when empty, the address is printed as one line on standard output.
  std::function<void(const std::string& url)> announce;
  // Start and end of serving are logged here (never the token); null logs
  // nothing.
  std::shared_ptr<logs::Logger> log;
};

// Serves until `stop` is requested, then ends every event stream and waits
// for the requests in progress. Fails when the address cannot be listened
// on.
tarvolin::Result<void> ServeBrowser(Bridge& bridge, const ServeOptions& options,
                                    StopToken stop);

}  // namespace tarvolin::ui
