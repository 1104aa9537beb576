// Who may talk to browser mode: requests that carry the access token, name
// the served address as their Host (a page of another site that resolves a
// name of its own to 127.0.0.1 does not) and come from no foreign Origin.
// The browser-mode server asks it before reading any request body.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvolin::ui {

class RequestGuard {
 public:
  // `authority` is the served "address:port"; `token` the page's secret.
  RequestGuard(std::string token, std::string authority);

  // `origin` is absent when the request carries no Origin header.
  bool Allows(std::string_view token, std::string_view host,
              std::optional<std::string_view> origin) const;

  const std::string& authority() const { return authority_; }
  const std::string& origin() const { return origin_; }

 private:
  std::string token_;
  std::string authority_;
  std::string origin_;  // "http://" + authority_
};

}  // namespace tarvolin::ui
