#include "client/tls_setup.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

namespace tarvolin::client {
namespace {

// Called by OpenSSL for every protocol message sent or received, on the
// thread that drives the connection. A refusal of the client certificate
// reaches us as an alert: during the handshake in TLS 1.2, and on the first
// read after it in TLS 1.3, when the transfer only sees a receive error.
// Recording it here lets the client classify both the same way.
void OnMessage(int writeP, int, int contentType, const void* buf, size_t len, SSL* ssl,
               void* arg) {
  auto* progress = static_cast<TlsProgress*>(arg);
  if (progress == nullptr) return;
  const X509* peer = SSL_get0_peer_certificate(ssl);
  progress->Note({.sent = writeP != 0,
                  .contentType = contentType,
                  .bytes = std::string_view(static_cast<const char*>(buf), len),
                  .tls13 = SSL_version(ssl) == TLS1_3_VERSION,
                  .serverVerified = peer != nullptr && SSL_get_verify_result(ssl) == X509_V_OK});
}

}  // namespace

std::optional<TlsMaterial> TlsMaterialOf(const certificates::TLSIdentity& identity,
                                         const certificates::Certificate& authority) {
  TlsMaterial tls;
  tls.authority = certificates::ToX509(authority);
  if (!tls.authority) {
    ERR_clear_error();
    return std::nullopt;
  }
  std::vector<X509Ptr> chain;
  for (const std::string& der : identity.Chain) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    X509Ptr cert(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())));
    if (!cert) break;
    chain.push_back(std::move(cert));
  }
  PKeyPtr key = certificates::ToPrivateKey(identity);
  ERR_clear_error();
  if (!chain.empty() && key) {
    tls.certificate = std::move(chain.front());
    tls.key = std::move(key);
    for (size_t i = 1; i < chain.size(); ++i) tls.chain.push_back(std::move(chain[i]));
  }
  return tls;
}

bool ConfigureContext(SSL_CTX* ctx, const TlsMaterial& tls, TlsProgress* progress) {
  if (tls.certificate &&
      (SSL_CTX_use_certificate(ctx, tls.certificate.get()) != 1 ||
       SSL_CTX_use_PrivateKey(ctx, tls.key.get()) != 1 || SSL_CTX_check_private_key(ctx) != 1)) {
    ERR_clear_error();
    return false;
  }
  for (const X509Ptr& cert : tls.chain) {
    if (SSL_CTX_add1_chain_cert(ctx, cert.get()) != 1) {
      ERR_clear_error();
      return false;
    }
  }
  // A store of our own replaces whatever the context was given, so that the
  // cluster's authority is the only one trusted.
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr || X509_STORE_add_cert(store, tls.authority.get()) != 1) {
    X509_STORE_free(store);
    ERR_clear_error();
    return false;
  }
  SSL_CTX_set_cert_store(ctx, store);
  // The name is checked with the chain, not only after the handshake: a
  // certificate of the same authority for another name must not see the
  // console's certificate, let alone pass for the cluster refusing it.
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (X509_VERIFY_PARAM_set1_host(param, kServerName.data(), kServerName.size()) != 1) {
    ERR_clear_error();
    return false;
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) return false;

  SSL_CTX_set_msg_callback(ctx, OnMessage);
  SSL_CTX_set_msg_callback_arg(ctx, progress);
  return true;
}

}  // namespace tarvolin::client
