// Strict JSON reading and writing over nlohmann/json's DOM, driven by the
// field tables of fields.h. The wire records use it in wire.cpp.
//
// Reading rules: integers accept only integral JSON numbers that fit the
// member's type (a literal such as 2.0 or 1e3 is a fraction as far as the
// reader is concerned); doubles accept any JSON number; strings and booleans
// their own type; std::optional reads null as empty; std::vector and nested
// record fields read null as empty, but a null element of a list fails.
// Anything else fails with the path of the field.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "model/fields.h"

namespace tarvolin::model::json {

using nlohmann::json;

inline bool Mismatch(const json& j, std::string_view want, Failure& f) {
  f.what = Expected(want, j.type_name());
  return false;
}

// ---- reading ---------------------------------------------------------------

template <class M>
bool Read(const json& j, M& out, Failure& f);

template <class I>
  requires(std::integral<I> && !std::same_as<I, bool>)
bool ReadScalar(const json& j, I& out, Failure& f) {
  switch (j.type()) {
    case json::value_t::number_integer: {
      const auto v = j.get_ref<const json::number_integer_t&>();
      if (!std::in_range<I>(v)) break;
      out = static_cast<I>(v);
      return true;
    }
    case json::value_t::number_unsigned: {
      const auto v = j.get_ref<const json::number_unsigned_t&>();
      if (!std::in_range<I>(v)) break;
      out = static_cast<I>(v);
      return true;
    }
    case json::value_t::number_float:
      f.what = std::string(kFractionalNumber);
      return false;
    default:
      return Mismatch(j, "integer", f);
  }
  f.what = std::string(kIntegerOutOfRange);
  return false;
}

inline bool ReadScalar(const json& j, double& out, Failure& f) {
  switch (j.type()) {
    case json::value_t::number_integer:
      out = static_cast<double>(j.get_ref<const json::number_integer_t&>());
      return true;
    case json::value_t::number_unsigned:
      out = static_cast<double>(j.get_ref<const json::number_unsigned_t&>());
      return true;
    case json::value_t::number_float:
      out = j.get_ref<const json::number_float_t&>();
      return true;
    default:
      return Mismatch(j, "number", f);
  }
}

inline bool ReadScalar(const json& j, bool& out, Failure& f) {
  if (!j.is_boolean()) return Mismatch(j, "boolean", f);
  out = j.get_ref<const json::boolean_t&>();
  return true;
}

inline bool ReadScalar(const json& j, std::string& out, Failure& f) {
  if (!j.is_string()) return Mismatch(j, "string", f);
  out = j.get_ref<const json::string_t&>();
  return true;
}

template <Described T>
bool ReadRecord(const json& j, T& out, Failure& f) {
  if (!j.is_object()) return Mismatch(j, "object", f);
  return std::apply(
      [&](const auto&... field) {
        auto one = [&](const auto& fd) {
          auto it = j.find(fd.key);
          if (it == j.end()) return true;
          if (Read(*it, out.*(fd.member), f)) return true;
          f.path.emplace_back(fd.key);
          return false;
        };
        return (one(field) && ...);
      },
      Schema<T>::fields);
}

template <class M>
bool Read(const json& j, M& out, Failure& f) {
  if constexpr (IsOptional<M>::value) {
    if (j.is_null()) {
      out.reset();
      return true;
    }
    typename M::value_type v{};
    if (!Read(j, v, f)) return false;
    out = std::move(v);
    return true;
  } else if constexpr (IsVector<M>::value) {
    out.clear();
    if (j.is_null()) return true;
    if (!j.is_array()) return Mismatch(j, "array", f);
    out.resize(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      // A null element is refused even where a null record field reads as empty.
      bool ok = false;
      if constexpr (Described<typename M::value_type>) {
        ok = j[i].is_object() ? ReadRecord(j[i], out[i], f) : Mismatch(j[i], "object", f);
      } else {
        ok = Read(j[i], out[i], f);
      }
      if (!ok) {
        f.path.push_back("[" + std::to_string(i) + "]");
        return false;
      }
    }
    return true;
  } else if constexpr (Described<M>) {
    if (j.is_null()) {
      out = M{};
      return true;
    }
    return ReadRecord(j, out, f);
  } else {
    return ReadScalar(j, out, f);
  }
}

// ---- writing ---------------------------------------------------------------

template <class M>
bool IsEmpty(const M& v) {
  if constexpr (IsOptional<M>::value) {
    return !v.has_value();
  } else if constexpr (IsVector<M>::value || std::same_as<M, std::string>) {
    return v.empty();
  } else if constexpr (std::same_as<M, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<M>) {
    return v == M{};
  } else {
    return false;
  }
}

template <class M>
json Write(const M& v);

template <Described T>
json WriteRecord(const T& v) {
  json out = json::object();
  std::apply(
      [&](const auto&... field) {
        auto one = [&](const auto& fd) {
          const auto& value = v.*(fd.member);
          if (fd.omit == Omit::kWhenEmpty && IsEmpty(value)) return;
          out[std::string(fd.key)] = Write(value);
        };
        (one(field), ...);
      },
      Schema<T>::fields);
  return out;
}

template <class M>
json Write(const M& v) {
  if constexpr (IsOptional<M>::value) {
    return v.has_value() ? Write(*v) : json(nullptr);
  } else if constexpr (IsVector<M>::value) {
    json out = json::array();
    for (const auto& e : v) out.push_back(Write(e));
    return out;
  } else if constexpr (Described<M>) {
    return WriteRecord(v);
  } else {
    return json(v);
  }
}

}  // namespace tarvolin::model::json
