// The conversions between OpenSSL objects and the plain values of this
// module, with the owning pointers (ossl/ossl.h) they come in. Used inside the
// module and by the API transport, which sets the client certificate, key and
// authority into OpenSSL in memory.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "certificates/certificate.h"
#include "ossl/ossl.h"

namespace tarvolin::certificates {

using ossl::PKeyPtr;
using ossl::X509Ptr;

struct TLSIdentity;

// A fresh X509 for `cert`; null when its DER does not parse.
X509Ptr ToX509(const Certificate& cert);
// The private key of `identity`; null when there is none.
PKeyPtr ToPrivateKey(const TLSIdentity& identity);

// The plain view of a parsed certificate.
Certificate ViewOf(X509* cert);

}  // namespace tarvolin::certificates
