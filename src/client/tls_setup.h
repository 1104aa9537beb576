// The TLS side of a client connection: the client's certificate, key and
// chain, the one authority it trusts for the one name the cluster's server
// goes by, and the record of the handshake's progress. The transport installs
// these on the OpenSSL context of every new connection, so nothing is read
// from files or from the system's trust store.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "certificates/bundle.h"
#include "certificates/openssl_objects.h"
#include "client/tls_progress.h"

namespace tarvolin::client {

// The name every request URL carries, sent as SNI and checked against the
// server's certificate, whatever address is dialled.
inline constexpr std::string_view kServerName = "localhost";

using certificates::PKeyPtr;
using certificates::X509Ptr;

// Constant after construction; shared read-only by every connection.
struct TlsMaterial {
  X509Ptr certificate;         // null: no client certificate is presented
  PKeyPtr key;                 // null together with `certificate`
  std::vector<X509Ptr> chain;  // further certificates sent after the client's own
  X509Ptr authority;           // the only trust anchor
};

// The OpenSSL objects of a bundle's identity and authority; nothing when the
// authority does not parse. An identity without certificate or key gives a
// client that presents none, which the cluster then refuses.
std::optional<TlsMaterial> TlsMaterialOf(const certificates::TLSIdentity& identity,
                                         const certificates::Certificate& authority);

// Puts `tls` on `ctx` and reports the handshake's messages to `*progress`,
// which must outlive every connection made from `ctx`. The server's
// certificate must verify for kServerName during the handshake, before the
// console presents its own. False when OpenSSL refused the certificate, key
// or trust store.
bool ConfigureContext(SSL_CTX* ctx, const TlsMaterial& tls, TlsProgress* progress);

}  // namespace tarvolin::client
