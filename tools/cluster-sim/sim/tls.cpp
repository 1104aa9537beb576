#include "sim/tls.h"

#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "issuer/issuer.h"
#include "ossl/ossl.h"
#include "platform/socket_close.h"
#include "sim/text.h"

namespace tarvolin::sim {
namespace {

using ossl::BioPtr;
using ossl::ObjPtr;
using ossl::PKeyPtr;
using ossl::X509Ptr;

// Index of the Faults pointer in the SSL_CTX's extra data.
int FaultsIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Index of the handshake counter in the SSL_CTX's extra data.
int HandshakesIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

std::string OpenSSLReason() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "unknown reason";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

BioPtr MemBio(const std::string& s) { return BioPtr(BIO_new_mem_buf(s.data(), static_cast<int>(s.size()))); }

// Refuses, at the leaf, the certificates the faults name. OpenSSL's own
// checks (chain to the authority, dates) have run before.
int Verify(int preverifyOK, X509_STORE_CTX* store) {
  if (preverifyOK == 0) return 0;
  if (X509_STORE_CTX_get_error_depth(store) != 0) return 1;
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  const auto* faults = static_cast<const Faults*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), FaultsIndex()));
  if (faults == nullptr) return 1;
  if (faults->RefuseAll()) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
    return 0;
  }
  if (faults->Refuses(PeerCertOf(X509_STORE_CTX_get_current_cert(store)))) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REVOKED);
    return 0;
  }
  return 1;
}

// After a fatal alert of the handshake (a refused certificate), lingers a
// little before the connection closes: with TLS 1.3 the client has already
// sent its request, and closing on unread data would reset the connection
// and could destroy the alert before the client reads it. Half-closing and
// draining lets the client read the alert, as from any real server.
void LingerAfterAlert(const SSL* ssl, int where, int ret) {
  if ((where & SSL_CB_WRITE_ALERT) == 0 || (ret >> 8) != SSL3_AL_FATAL) return;
  const int fd = SSL_get_fd(ssl);
  if (fd < 0) return;
  platform::HalfCloseAndDrain(fd, std::chrono::milliseconds(300));
}

// Counts a completed handshake; lingers after a fatal alert.
void OnTLSInfo(const SSL* ssl, int where, int ret) {
  if ((where & SSL_CB_HANDSHAKE_DONE) != 0) {
    auto* count = static_cast<std::atomic<uint64_t>*>(
        SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), HandshakesIndex()));
    if (count != nullptr) count->fetch_add(1, std::memory_order_relaxed);
  }
  LingerAfterAlert(ssl, where, ret);
}

std::string CommonName(X509* cert) {
  char buf[256] = {};
  if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, buf, sizeof buf) < 0) return {};
  return buf;
}

// The metadata JSON object of `cert`, or null.
nlohmann::json Metadata(X509* cert) {
  ObjPtr oid(OBJ_txt2obj(std::string(kMetadataOID).c_str(), 1));
  if (!oid) return nullptr;
  const int at = X509_get_ext_by_OBJ(cert, oid.get(), -1);
  if (at < 0) return nullptr;
  const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(X509_get_ext(cert, at));
  const std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                         static_cast<size_t>(ASN1_STRING_length(value)));
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  return j.is_object() ? j : nlohmann::json(nullptr);
}

}  // namespace

Result<void> ConfigureServerTLS(SSL_CTX* ctx, const std::string& certPEM, const std::string& keyPEM,
                                const std::string& caPEM, const Faults* faults,
                                std::atomic<uint64_t>* handshakes) {
  ERR_clear_error();
  auto certBio = MemBio(certPEM);
  X509Ptr cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
  auto keyBio = MemBio(keyPEM);
  PKeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  auto caBio = MemBio(caPEM);
  X509Ptr ca(PEM_read_bio_X509(caBio.get(), nullptr, nullptr, nullptr));
  if (!cert || !key || !ca) return Fail(Cat("cannot read the server certificate, key or authority: ", OpenSSLReason()));
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_use_certificate(ctx, cert.get()) != 1 || SSL_CTX_use_PrivateKey(ctx, key.get()) != 1 ||
      SSL_CTX_check_private_key(ctx) != 1) {
    return Fail(Cat("cannot use the server certificate: ", OpenSSLReason()));
  }
  // The cluster authority is the only trust for client certificates.
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr || X509_STORE_add_cert(store, ca.get()) != 1) {
    X509_STORE_free(store);
    return Fail(Cat("cannot trust the cluster authority: ", OpenSSLReason()));
  }
  SSL_CTX_set_cert_store(ctx, store);
  STACK_OF(X509_NAME)* names = sk_X509_NAME_new_null();
  if (names != nullptr) {
    sk_X509_NAME_push(names, X509_NAME_dup(X509_get_subject_name(ca.get())));
    SSL_CTX_set_client_CA_list(ctx, names);
  }
  SSL_CTX_set_ex_data(ctx, FaultsIndex(), const_cast<Faults*>(faults));
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, Verify);
  SSL_CTX_set_ex_data(ctx, HandshakesIndex(), handshakes);
  SSL_CTX_set_info_callback(ctx, OnTLSInfo);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_TICKET);
  // No session resumption: every connection verifies its certificate anew,
  // so a revocation applies at once, and no session cache grows.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_num_tickets(ctx, 0);
  return {};
}

PeerCert PeerCertOf(X509* cert) {
  PeerCert p;
  if (cert == nullptr) return p;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (X509_digest(cert, EVP_sha256(), digest, &len) == 1) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < len; ++i) {
      p.CertID += kHex[digest[i] >> 4];
      p.CertID += kHex[digest[i] & 15];
    }
  }
  const nlohmann::json meta = Metadata(cert);
  if (meta.is_object() && meta.contains("username") && meta["username"].is_string()) {
    p.Username = meta["username"].get<std::string>();
  } else {
    p.Username = CommonName(cert);
  }
  return p;
}

Peer PeerOf(const SSL* ssl) {
  Peer peer;
  if (ssl == nullptr) return peer;
  X509Ptr cert(SSL_get1_peer_certificate(ssl));
  if (!cert) return peer;
  const nlohmann::json meta = Metadata(cert.get());
  if (meta.is_object() && meta.contains("username") && meta["username"].is_string()) {
    peer.Username = meta["username"].get<std::string>();
  } else {
    peer.Username = CommonName(cert.get());
  }
  if (meta.is_object() && meta.contains("rights") && meta["rights"].is_array()) {
    for (const auto& r : meta["rights"]) {
      if (r.is_string()) peer.Rights.push_back(r.get<std::string>());
    }
  }
  return peer;
}

}  // namespace tarvolin::sim
