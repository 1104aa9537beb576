// Loading of imported access certificates: PEM certificate, key and
// authority texts (LoadPEM) and PKCS#12 bundles (LoadPKCS12), as read from
// files the operator picks. Whatever the bytes, the bundle must be coherent:
// a usable one has its client certificate, key, authority and "HA" metadata;
// an unreadable one carries nothing but its reason; no OpenSSL error is left
// behind for a later TLS report.
#include <openssl/err.h>

#include <string>
#include <vector>

#include "inputs.h"
#include "certificates/loaders.h"
#include "certificates/pem_blocks.h"
#include "support.h"

using namespace tarvolin;
using certificates::Bundle;
using certificates::Status;

namespace {

// Wraps raw bytes in a PEM block of the given type (base64 between BEGIN and END lines), so fuzzed
// DER reaches LoadPEM already framed and is judged by the DER reader rather than refused at the
// armor.
std::string Armor(std::string_view type, std::string_view der) {
  return "-----BEGIN " + std::string(type) + "-----\n" + certificates::EncodeBase64(der) +
         "\n-----END " + std::string(type) + "-----\n";
}

// Checks the bundle by status, from weakest to strongest: each of unreadable, no metadata, wrong
// console and no authority ends the checks once its own rules hold, and any later status must have
// an authority and survive a second judgement.
void CheckBundle(Bundle& b, std::string_view format) {
  FUZZ_CHECK(b.Format == format, "format " + b.Format);
  // A loader alone never sets kRejectedByCluster.
  FUZZ_CHECK(b.Status != Status::kRejectedByCluster, "a loader decided the cluster's verdict");
  // Reason is empty exactly when the status is kOK, so every failing status must carry one.
  FUZZ_CHECK(b.Reason.empty() == (b.Status == Status::kOK), "reason and status disagree: " + b.Reason);
  if (b.Status == Status::kUnreadable) {
    FUZZ_CHECK(b.ID.empty() && !b.Leaf && !b.ClusterCA && b.TLS.KeyPEM.empty(),
               "an unreadable bundle carries material");
    return;
  }
  // Past kUnreadable the certificate was read, so its ID, TLS chain and PEM must all agree with
  // its DER.
  FUZZ_CHECK(b.Leaf.has_value(), "a read bundle without its certificate");
  FUZZ_CHECK(b.ID == certificates::CertID(b.Leaf->DER), "ID is not the certificate's");
  FUZZ_CHECK(b.TLS.Chain.size() == 1 && b.TLS.Chain[0] == b.Leaf->DER, "TLS chain");
  const std::vector<certificates::PemBlock> key = certificates::DecodePEMBlocks(b.TLS.KeyPEM);
  // The key must come out as exactly one block typed PRIVATE KEY, whichever input form it came
  // from.
  FUZZ_CHECK(key.size() == 1 && key[0].type == "PRIVATE KEY", "key PEM: " + b.TLS.KeyPEM);
  const std::vector<certificates::PemBlock> leaf = certificates::DecodePEMBlocks(b.Leaf->PEM);
  FUZZ_CHECK(leaf.size() == 1 && leaf[0].bytes == b.Leaf->DER, "certificate PEM and DER differ");
  if (b.Status == Status::kNoMetadata) return;
  FUZZ_CHECK(!b.Meta.ServerAddress.empty() && !b.Meta.Username.empty() && b.Meta.ServerPort >= 1 &&
                 b.Meta.ServerPort <= 65535,
             "incomplete metadata passed");
  if (b.Status == Status::kWrongConsole) {
    FUZZ_CHECK(!b.Meta.IsHAConsole(), "an HA console certificate called wrong");
    return;
  }
  // Every status after kWrongConsole requires the HA console metadata.
  FUZZ_CHECK(b.Meta.IsHAConsole(), "a certificate without the one right HA passed");
  if (b.Status == Status::kNoAuthority) {
    FUZZ_CHECK(!b.ClusterCA, "an authority with the no_authority verdict");
    return;
  }
  FUZZ_CHECK(b.ClusterCA.has_value(), "a dated verdict without an authority");
  // Copied before the call so the comparison uses the loader's verdict even if Evaluate writes to
  // the bundle.
  const Status judged = b.Status;
  FUZZ_CHECK(b.Evaluate(fuzz::kFuzzNow) == judged, "judging again changes the verdict");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  // Any byte maps to a mode: for example 5 % 3 = 2 picks kPkcs12.
  const auto mode = static_cast<fuzz::CertMode>(in.Byte() % fuzz::kCertModes);
  Bundle bundle;
  if (mode == fuzz::kPkcs12) {
    // Matches Pkcs12Input: a length byte, then the password, then the bundle as the rest.
    const std::string_view password = in.Take(in.Byte());
    bundle = certificates::LoadPKCS12(in.rest(), password, fuzz::kFuzzNow);
    CheckBundle(bundle, "pkcs12");
  } else if (mode == fuzz::kPemText) {
    const std::string_view cert = in.Until(fuzz::kPartSeparator);
    const std::string_view key = in.Until(fuzz::kPartSeparator);
    bundle = certificates::LoadPEM(cert, key, in.rest(), fuzz::kFuzzNow);
    CheckBundle(bundle, "pem");
  } else {
    // Parts after the third are armored too and appended to the certificate text, giving a
    // multi-certificate PEM.
    std::string cert = Armor("CERTIFICATE", in.Until(fuzz::kPartSeparator));
    const std::string key = Armor("PRIVATE KEY", in.Until(fuzz::kPartSeparator));
    const std::string ca = Armor("CERTIFICATE", in.Until(fuzz::kPartSeparator));
    while (!in.empty()) cert += Armor("CERTIFICATE", in.Until(fuzz::kPartSeparator));
    bundle = certificates::LoadPEM(cert, key, ca, fuzz::kFuzzNow);
    CheckBundle(bundle, "pem");
  }
  // A leftover entry in OpenSSL's error queue would surface in a later TLS error report.
  FUZZ_CHECK(ERR_peek_error() == 0, "an OpenSSL error was left in the queue");
  return 0;
}
