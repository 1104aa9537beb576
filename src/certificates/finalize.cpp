/*
 * Completes both loaders: builds the Bundle from the client certificate, then checks its metadata,
 * its console rights and that another certificate of the file signed it. It stops at the first
 * failure with that status and reason. Only a bundle that passes all three checks gets its date
 * verdict from Evaluate.
 */
#include "certificates/finalize.h"

#include <openssl/x509v3.h>

namespace tarvolin::certificates {

namespace {

// The standard parent check: the candidate is an authority (basic
// constraints), its key usage, when present, allows certificate signing, and
// its key verifies the client certificate's signature. Dates are not examined.
bool SignedBy(X509* client, X509* candidate) {
  std::uint32_t flags = X509_get_extension_flags(candidate);
  // A certificate lacking the basic constraints extension is refused, as is one whose constraints
  // do not mark an authority.
  if ((flags & EXFLAG_BCONS) == 0 || (flags & EXFLAG_CA) == 0) return false;
  if ((flags & EXFLAG_KUSAGE) != 0 && (X509_get_key_usage(candidate) & KU_KEY_CERT_SIGN) == 0) {
    return false;
  }
  EVP_PKEY* key = X509_get0_pubkey(candidate);
  // X509_verify returns 1 only for a good signature; errors and mismatches both count as not
  // signed.
  return key != nullptr && X509_verify(client, key) == 1;
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

}  // namespace

Bundle Unreadable(std::string_view format, std::string_view reason) {
  Bundle bundle;
  bundle.Format = std::string(format);
  bundle.Status = Status::kUnreadable;
  bundle.Reason = std::string(reason);
  return bundle;
}

Bundle finalize(std::string_view format, X509* client, const std::vector<X509Ptr>& candidates,
                TimePoint now, TLSIdentity identity) {
  Bundle bundle;
  Certificate leaf = ViewOf(client);
  // The TLS chain holds the client certificate alone, whatever else the file contained.
  identity.Chain = {leaf.DER};
  identity.Leaf = leaf;
  bundle.ID = CertID(leaf.DER);
  bundle.Format = std::string(format);
  bundle.Leaf = std::move(leaf);
  bundle.TLS = std::move(identity);

  Result<Metadata> meta = ParseMetadata(*bundle.Leaf);
  if (!meta) {
    bundle.Status = Status::kNoMetadata;
    bundle.Reason = meta.error().message();
    return bundle;
  }
  bundle.Meta = std::move(*meta);
  if (!bundle.Meta.IsHAConsole()) {
    bundle.Status = Status::kWrongConsole;
    bundle.Reason = std::string(kWrongConsoleText) + " (rights: " + Join(bundle.Meta.Rights) + ")";
    return bundle;
  }
  // When several authorities could have signed the certificate, file order decides and the first
  // one wins.
  for (const X509Ptr& candidate : candidates) {
    if (SignedBy(client, candidate.get())) {
      bundle.ClusterCA = ViewOf(candidate.get());
      break;
    }
  }
  if (!bundle.ClusterCA) {
    bundle.Status = Status::kNoAuthority;
    bundle.Reason = std::string(kReasonNoAuthority);
    return bundle;
  }
  // Evaluate recomputes only date statuses; without this line it would return the default
  // kUnreadable unchanged.
  bundle.Status = Status::kOK;  // recomputed from the dates
  bundle.Evaluate(now);
  return bundle;
}

}  // namespace tarvolin::certificates
