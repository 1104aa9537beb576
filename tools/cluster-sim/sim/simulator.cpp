/*
 * Builds and tears down the simulated service. Start creates the TLS identity, clock, cluster,
 * initial switches and routes, binds and starts the control and API servers, writes their run
 * files and starts any scenario; an early failure return destroys the half-built object, whose
 * destructor runs Stop.
 */
#include "sim/simulator.h"

#include "platform/process.h"

namespace tarvolin::sim {

Simulator::Simulator(SimOptions options) : options_(std::move(options)) {}

Simulator::~Simulator() { Stop(); }

Result<std::unique_ptr<Simulator>> Simulator::Start(SimOptions options) {
  // A peer that closes its connection must not end the process.
  platform::IgnoreBrokenPipes();
  // Held on the heap, so the self pointer given to the callbacks below stays valid while the
  // object lives.
  std::unique_ptr<Simulator> s(new Simulator(std::move(options)));
  const SimOptions& o = s->options_;

  auto tls = EnsureServerIdentity(o.StateDir);
  if (!tls) return Fail(tls.error());
  s->tls_ = *std::move(tls);

  s->clock_ = std::make_unique<SimClock>(o.BaseClock);
  s->cluster_ = std::make_unique<sim::Cluster>(o.Cluster, s->clock_->AsClock());
  // Applied before any server starts, so no request sees the cluster without the initial switches.
  ApplyControl(o.Initial, ControlTargets{*s->cluster_, s->faults_, *s->clock_});
  s->routes_ = std::make_unique<Routes>(*s->cluster_, s->faults_, o.Hostile);

  s->https_ = std::make_unique<HttpsServer>(*s->routes_, s->faults_, o.Verbose, o.KeepAlive);
  auto port = s->https_->Bind(o.Listen.Host, o.Listen.Port, s->tls_);
  if (!port) return Fail(port.error());
  s->address_ = ListenAddress{o.Listen.Host, *port};

  auto token = NewToken();
  if (!token) return Fail(token.error());
  Simulator* self = s.get();
  s->controlServer_ = std::make_unique<ControlServer>(
      *token, [self](const nlohmann::json* command) { return self->HandleControl(command); });
  auto controlPort = s->controlServer_->Bind();
  if (!controlPort) return Fail(controlPort.error());
  s->control_ = ControlAccess{.Port = *controlPort, .Token = *token};

  if (auto ok = s->controlServer_->Start(); !ok) return Fail(ok.error());
  // Set before the first write, so a failure in either write still has Stop remove the run files.
  s->wroteRunFiles_ = true;
  if (auto ok = WriteControl(o.StateDir, s->control_); !ok) return Fail(ok.error().Wrap("control file"));
  // The listen file is written only after the API server started, so its presence means
  // connections are accepted.
  if (auto ok = s->https_->Start(); !ok) return Fail(ok.error());
  if (auto ok = WriteListen(o.StateDir, s->address_); !ok) return Fail(ok.error().Wrap("listen file"));

  if (o.Script) {
    s->scenario_ = std::make_unique<ScenarioRunner>(*o.Script, [self](const ControlCommand& c) {
      ApplyControl(c, ControlTargets{*self->cluster_, self->faults_, *self->clock_});
    });
    s->scenario_->Start();
  }
  return s;
}

uint64_t Simulator::Handshakes() const { return https_ ? https_->Handshakes() : 0; }

Result<nlohmann::json> Simulator::HandleControl(const nlohmann::json* command) {
  const ControlTargets targets{*cluster_, faults_, *clock_};
  if (command != nullptr) {
    // Checked against the configured node count; a command that fails to parse changes nothing.
    auto parsed = ParseControl(*command, cluster_->config().Nodes);
    if (!parsed) return Fail(parsed.error());
    ApplyControl(*parsed, targets);
  }
  return DescribeControl(targets);
}

void Simulator::Stop() {
  if (stopped_) return;
  stopped_ = true;
  // The scenario stops first, so no step runs while the servers shut down.
  if (scenario_) scenario_->Stop();
  if (https_) https_->Stop();
  if (controlServer_) controlServer_->Stop();
  if (wroteRunFiles_) RemoveRunFiles(options_.StateDir);
}

}  // namespace tarvolin::sim
