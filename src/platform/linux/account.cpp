#include "platform/account.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace tarvolin::platform {

std::string CurrentAccountName() {
  // The password database is the authority; USER is only a fallback for
  // accounts it does not list (some containers).
  if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr) {
    return pw->pw_name;
  }
  if (const char* user = std::getenv("USER"); user != nullptr) return user;
  return "";
}

}  // namespace tarvolin::platform
