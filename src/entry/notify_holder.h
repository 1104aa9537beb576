// The application exists before the window and its controller: events it
// raises go through this holder, empty at first (events are dropped), then
// set once to the controller's handler. Read by every thread that raises an
// event, hence the atomic reference.
#pragma once

#include <atomic>
#include <memory>

#include "app/event.h"

namespace tarvolin::entry {

class NotifyHolder {
 public:
  void Set(app::NotifyFunc handler) {
    handler_.store(std::make_shared<const app::NotifyFunc>(std::move(handler)));
  }
  void Clear() { handler_.store(nullptr); }

  // The callback the App is built with.
  app::NotifyFunc Forwarder() {
    return [this](const app::Event& event) {
      std::shared_ptr<const app::NotifyFunc> h = handler_.load();
      if (h && *h) (*h)(event);
    };
  }

 private:
  std::atomic<std::shared_ptr<const app::NotifyFunc>> handler_;
};

}  // namespace tarvolin::entry
