#include "ui/request_guard.h"

#include "ui/random_token.h"

namespace tarvolin::ui {

RequestGuard::RequestGuard(std::string token, std::string authority)
    : token_(std::move(token)), authority_(std::move(authority)), origin_("http://" + authority_) {}

bool RequestGuard::Allows(std::string_view token, std::string_view host,
                          std::optional<std::string_view> origin) const {
  if (token_.empty() || !SameSecret(token, token_)) return false;
  if (host != authority_) return false;
  // Browsers leave Origin out of same-origin page loads; when present it
  // must be the console's own ("null" from a sandboxed or opaque page is not).
  return !origin || *origin == origin_;
}

}  // namespace tarvolin::ui
