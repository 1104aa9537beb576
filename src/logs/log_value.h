// One key or value of a log record, held by reference until the logger has
// taken its lock. Only then is it turned into text, and a value whose key is
// sensitive is never turned into text at all. Used by Logger's level calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"

namespace tarvolin::logs {

enum class Level;
std::string_view LevelName(Level level);

// Text forms shared by the template below.
void AppendInteger(std::string& out, std::int64_t value);
void AppendUnsigned(std::string& out, std::uint64_t value);
// Shortest text that reads back as the same double: 0.25, 123456, 1e+06.
void AppendFloat(std::string& out, double value);
// 1h2m3.5s, 150ms, 2µs, 0s.
void AppendDuration(std::string& out, std::chrono::nanoseconds value);

// The default text form of a value: texts as they are, numbers in decimal,
// "true"/"false", an error's message, a path's text, durations as 1m30s,
// lists as [a b c], and for other types the text their String() returns.
template <class T>
void AppendText(std::string& out, const T& v) {
  if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    if (v == nullptr) {
      out.append("<nil>");
    } else {
      out.append(v);
    }
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    out.append(std::string_view(v));
  } else if constexpr (std::is_same_v<T, bool>) {
    out.append(v ? "true" : "false");
  } else if constexpr (std::is_same_v<T, char>) {
    out.push_back(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    AppendInteger(out, static_cast<std::int64_t>(v));
  } else if constexpr (std::is_integral_v<T>) {
    AppendUnsigned(out, static_cast<std::uint64_t>(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    AppendFloat(out, static_cast<double>(v));
  } else if constexpr (std::is_same_v<T, Error>) {
    out.append(v.message());
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    out.append(v.string());
  } else if constexpr (std::is_same_v<T, Level>) {
    out.append(LevelName(v));
  } else if constexpr (requires { typename T::rep; typename T::period; v.count(); }) {
    AppendDuration(out, std::chrono::duration_cast<std::chrono::nanoseconds>(v));
  } else if constexpr (std::ranges::input_range<const T>) {
    out.push_back('[');
    bool first = true;
    for (const auto& item : v) {
      if (!first) out.push_back(' ');
      first = false;
      AppendText(out, item);
    }
    out.push_back(']');
  } else {
    static_assert(requires { std::string_view(v.String()); }, "a log value needs a text form");
    out.append(std::string_view(v.String()));
  }
}

// A reference to one argument of a level call. It does not own the value:
// it lives on the caller's stack for the duration of that call.
class LogField {
 public:
  template <class T>
  LogField(const T& value)  // NOLINT(google-explicit-constructor): built from call arguments
      : ptr_(&value), append_([](const void* p, std::string& out) {
          AppendText(out, *static_cast<const T*>(p));
        }) {}

  // Appends the value's default text form.
  void AppendTo(std::string& out) const { append_(ptr_, out); }

 private:
  const void* ptr_;
  void (*append_)(const void*, std::string&);
};

}  // namespace tarvolin::logs
