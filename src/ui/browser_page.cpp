#include "ui/browser_page.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

namespace tarvolin::ui {
namespace {

// hcPick lets the operator choose the certificate and its key and authority
// files, reads them in the page and hands them to the drop zone's own path
// (hcDropFiles, "dropCertificate"), so the console gets them as it gets a
// drop; a cancelled choice picks nothing, as a cancelled dialog does. Links
// never leave the page, and neither does any navigation the page itself
// starts (location, forms, history) but a reload, which the "reload" push
// asks for; the operator's own navigations (address bar, back) cannot be
// cancelled.
constexpr std::string_view kBrowserScript = R"JS(
(function () {
  'use strict';
  var pickNothing = window.hcPick;
  if (typeof pickNothing !== 'function') return;
  window.hcPick = function () {
    return new Promise(function (resolve) {
      var input = document.createElement('input');
      var settled = false;
      input.type = 'file';
      input.multiple = true;
      input.accept = '.p12,.pfx,.crt,.pem,.key';
      function finish(files) {
        if (settled) return;
        settled = true;
        var zone = document.getElementById('dropzone');
        if (!files || !files.length || !zone || typeof hcDropFiles !== 'function') {
          resolve(pickNothing());
          return;
        }
        resolve(hcDropFiles(zone, files));
      }
      input.addEventListener('change', function () { finish(input.files); });
      input.addEventListener('cancel', function () { finish(null); });
      input.click();
    });
  };
  if (window.navigation && typeof window.navigation.addEventListener === 'function') {
    window.navigation.addEventListener('navigate', function (ev) {
      if (ev.cancelable && ev.navigationType !== 'reload') ev.preventDefault();
    });
  }
  // No form is ever sent anywhere (the policy refuses it too).
  document.addEventListener('submit', function (ev) { ev.preventDefault(); }, true);
  // No window of its own: the console never opens one.
  Object.defineProperty(window, 'open', {
    value: function () { return null; }, writable: false, configurable: false});
  document.addEventListener('click', function (ev) {
    for (var el = ev.target; el && el.nodeType === 1; el = el.parentElement) {
      if ((el.tagName === 'A' || el.tagName === 'AREA') && el.hasAttribute('href')) {
        ev.preventDefault();
        return;
      }
    }
  }, true);
})();
)JS";

// A CSP source naming `text` by its SHA-256: 'sha256-<base64>'.
std::string HashSource(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int length = EVP_EncodeBlock(encoded, digest, static_cast<int>(size));
  const std::string base64(reinterpret_cast<const char*>(encoded),
                           static_cast<std::size_t>(length));
  return "'sha256-" + base64 + "'";
}

}  // namespace

std::string BrowserPagePolicy(std::string_view pageScript) {
  const std::string page = HashSource(pageScript);
  const std::string own = HashSource(kBrowserScript);
  // Without both hashes no script could run: the page would be dead, not open.
  std::string policy(kBrowserPagePolicy);
  policy += "; script-src ";
  policy += page.empty() || own.empty() ? "'none'" : page + " " + own;
  return policy;
}

std::string WithBrowserScript(std::string document) {
  std::string lower(document);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::size_t at = lower.rfind("</body");
  if (at == std::string::npos) at = document.size();
  std::string script = "<script>";
  script.append(kBrowserScript).append("</script>\n");
  document.insert(at, script);
  return document;
}

}  // namespace tarvolin::ui
