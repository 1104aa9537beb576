#include "client/tls_setup.h"

#include <openssl/err.h>

namespace tarvolin::client {
namespace {

constexpr int kCloseNotify = 0;
constexpr int kUserCanceled = 90;

// Index of the AlertRecord pointer in an SSL_CTX's extra data.
int RecordIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Called by OpenSSL for handshake and alert events. A refusal of the client
// certificate reaches us as an alert: during the handshake in TLS 1.2, and on
// the first read after it in TLS 1.3, when the transfer only sees a receive
// error. Recording it here lets the client classify both the same way.
void OnInfo(const SSL* ssl, int where, int ret) {
  if ((where & SSL_CB_READ_ALERT) == 0) return;
  const int description = ret & 0xFF;
  if (description == kCloseNotify || description == kUserCanceled) return;
  auto* record =
      static_cast<AlertRecord*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), RecordIndex()));
  if (record != nullptr) record->refused = true;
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

bool ConfigureContext(SSL_CTX* ctx, const TlsMaterial& tls, AlertRecord* record) {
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
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) return false;

  SSL_CTX_set_ex_data(ctx, RecordIndex(), record);
  SSL_CTX_set_info_callback(ctx, OnInfo);
  return true;
}

}  // namespace tarvolin::client
