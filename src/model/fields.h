// The field tables that describe a record's JSON, and what a reader reports
// when a value does not fit. A record opts in by specialising Schema<T> with a
// constexpr tuple of Field entries (key, member, omission rule); the same
// table drives the DOM reader and writer of json_fields.h and the On-Demand
// reader of ondemand_fields.h, so the two readers cannot disagree on keys.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace tarvolin::model::json {

enum class Omit {
  kNever,      // always written; an empty optional is written as null
  kWhenEmpty,  // left out when empty: nullopt, "", false, 0 or an empty list
};

template <class T, class M>
struct Field {
  std::string_view key;
  M T::*member;
  Omit omit = Omit::kNever;
};

template <class T, class M>
constexpr Field<T, M> F(std::string_view key, M T::*member, Omit omit = Omit::kNever) {
  return Field<T, M>{key, member, omit};
}

// Specialise with `static constexpr auto fields = std::make_tuple(F(...), ...);`.
template <class T>
struct Schema;

template <class T>
concept Described = requires { Schema<T>::fields; };

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// What a reader says about a value of the wrong kind. Both readers build
// their texts from these, so a refusal reads the same whichever refused.
inline constexpr std::string_view kFractionalNumber = "integer expected, got a fractional number";
inline constexpr std::string_view kIntegerOutOfRange = "integer out of range";

// "<want> expected, got <type>", with the JSON type names "null", "boolean",
// "number", "string", "array" and "object".
inline std::string Expected(std::string_view want, std::string_view got) {
  std::string out(want);
  out += " expected, got ";
  out += got;
  return out;
}

// What went wrong and where. Path segments are collected innermost first
// while the failure unwinds.
struct Failure {
  std::string what;
  std::vector<std::string> path;

  std::string Where() const {
    std::string out;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      if (!out.empty() && (*it)[0] != '[') out += '.';
      out += *it;
    }
    return out.empty() ? "(top)" : out;
  }
};

}  // namespace tarvolin::model::json
