// The error value that crosses module boundaries. Fallible operations return
// std::expected<T, Error> (or Error where there is no value). An Error carries
// a message and, where callers need to act on it, either the classified shape
// of a failed cluster call or the identity of a sentinel error.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarvolin {

// Identity of a sentinel error such as "no metadata". Declared once as a
// constant by the module that raises it; errors compare by its address.
struct ErrorId {
  std::string_view name;
};

// The one shape of every failed cluster call.
struct ClassifiedError {
  std::string Kind;    // "unreachable", "server_untrusted", "client_rejected", ...
  std::string What;    // operation label, such as "refresh of the cluster state"
  std::string Target;  // the client's target text, "address:port"
  std::string Code;    // the cluster's machine-readable code, or empty
  std::string Cause;   // the human explanation
  int Status = 0;      // HTTP status, 0 when no reply was read

  // "%s failed on %s: %s" with What (or "request"), Target and Cause.
  std::string Text() const;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(const ErrorId& id, std::string message) : message_(std::move(message)), id_(&id) {}
  explicit Error(ClassifiedError classified);

  const std::string& message() const { return message_; }

  // True when this error is, or wraps, the sentinel `id`.
  bool Is(const ErrorId& id) const { return id_ == &id; }
  const ErrorId* id() const { return id_; }

  const std::optional<ClassifiedError>& classified() const { return classified_; }

  // A new error whose message is `prefix` + ": " + this message, keeping the
  // sentinel identity and the classified shape (the Go-style "%w" wrap).
  Error Wrap(std::string_view prefix) const;

 private:
  std::string message_;
  const ErrorId* id_ = nullptr;
  std::optional<ClassifiedError> classified_;
};

// Finds the ClassifiedError inside `err`, also when it was wrapped.
inline std::optional<ClassifiedError> AsClassified(const Error& err) { return err.classified(); }

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for the error side of a std::expected.
inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }

}  // namespace tarvolin
