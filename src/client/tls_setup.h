// The TLS side of a client connection: the client's certificate, key and
// chain, the one authority it trusts, and the record of alerts the server
// sent. The transport installs these on the OpenSSL context of every new
// connection, so nothing is read from files or from the system's trust store.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <vector>

#include "certificates/bundle.h"
#include "certificates/openssl_objects.h"

namespace tarvolin::client {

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

// Written by OpenSSL's info callback on the thread that drives the
// connection; read by that thread after the transfer. One per connection
// slot, reset before each call.
struct AlertRecord {
  // The server sent an alert other than close_notify or user_canceled.
  bool refused = false;
};

// Puts `tls` on `ctx` and routes the server's alerts to `*record`, which must
// outlive every connection made from `ctx`. False when OpenSSL refused the
// certificate, key or trust store.
bool ConfigureContext(SSL_CTX* ctx, const TlsMaterial& tls, AlertRecord* record);

}  // namespace tarvolin::client
