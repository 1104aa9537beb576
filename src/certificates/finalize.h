// The checks both loaders end with: metadata, rights, authority, dates.
// Internal to the certificates module.
#pragma once

#include <string_view>
#include <vector>

#include "certificates/bundle.h"
#include "certificates/openssl_objects.h"

namespace tarvolin::certificates {

// `candidates` are the other certificates of the file, in file order.
// `identity` holds the key; its chain and leaf are set here.
Bundle finalize(std::string_view format, X509* client, const std::vector<X509Ptr>& candidates,
                TimePoint now, TLSIdentity identity);

// A bundle that could not be read.
Bundle Unreadable(std::string_view format, std::string_view reason);

}  // namespace tarvolin::certificates
