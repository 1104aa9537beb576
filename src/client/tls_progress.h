// How far one connection's TLS handshake went, told message by message, and
// whether a fatal alert the server sent is the cluster refusing the console's
// certificate. Only a server whose certificate verified against the cluster's
// authority for the cluster's name, and that proved it holds that
// certificate's key, can refuse; and only after the console presented its
// certificate to it. Any other alert comes from something that merely answers
// on the cluster's port. The transport keeps one per connection slot.
#pragma once

#include <optional>
#include <string_view>

namespace tarvolin::client {

// What the TLS layer reports of one message, with what the connection knew
// at that moment.
struct TlsMessage {
  bool sent = false;      // by the console; false: by the server
  int contentType = 0;    // of the record: 21 alert, 22 handshake; others are ignored
  // A handshake message with its four-byte header, or an alert's two bytes.
  std::string_view bytes{};
  bool tls13 = false;           // the connection speaks TLS 1.3
  bool serverVerified = false;  // the server's certificate verified
};

// Written and read by the one thread that drives the connection.
class TlsProgress {
 public:
  void Note(const TlsMessage& m);

  // Before each call: forgets how the previous call ended, keeps what the
  // server of the kept connection proved.
  void StartCall();

  // The description of the first fatal alert the server sent during this
  // call. Warnings never count.
  std::optional<int> alert() const { return alert_; }
  // That alert came after the console had presented its certificate to a
  // server that proved to be the cluster.
  bool refused() const { return refused_; }

 private:
  // Of the connection; reset when the console starts a handshake.
  bool signedKeyExchange_ = false;  // TLS 1.2: the server signed its key exchange
  bool presented_ = false;          // our certificate went to a proven server
  // Of the call.
  std::optional<int> alert_;
  bool refused_ = false;
};

}  // namespace tarvolin::client
