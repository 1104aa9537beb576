// Random wire records and hostile texts made from them, for the tests that
// hold the On-Demand reader of the large replies to the nlohmann/json
// reading. A sampler is deterministic for its seed, so a failing sample can
// be made again from the seed and its number.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/wire.h"
#include "model/wire_schema.h"

namespace tarvolin::testing {

class WireSampler {
 public:
  explicit WireSampler(uint32_t seed) : rng_(seed) {}

  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  bool OneIn(size_t n) { return Below(n) == 0; }
  template <class E, size_t N>
  const E& Pick(const E (&pool)[N]) {
    return pool[Below(N)];
  }

  // A valid record: every field filled from pools of ordinary and extreme
  // values, optionals left empty and lists kept short now and then.
  template <class T>
  T Record() {
    T out{};
    Fill(out);
    return out;
  }

  // The text of `doc` after none, one or two mutations: a value of the
  // wrong type, an edge-case number literal, a missing, extra, repeated or
  // escaped key, a string with hard escapes or bytes, nesting too deep to
  // follow, another root; then maybe a cut, a changed byte or something
  // around the text (a byte-order mark, a NUL and garbage, trailing
  // content).
  std::string Mutated(nlohmann::json doc) {
    raw_.clear();
    const size_t count = Pick({0, 1, 1, 2});
    bool textLevel = false;
    for (size_t i = 0; i < count; ++i) {
      if (OneIn(4)) {
        textLevel = true;
      } else {
        MutateTree(doc);
      }
    }
    std::string text = Dump(doc);
    if (textLevel) MutateText(text);
    return text;
  }

  // An envelope around the text `data`: "success", "error" and "data"
  // present, null, of the wrong type, repeated or absent, extra members, in
  // any order; now and then another root or a damaged text.
  std::string Envelope(const std::string& data) {
    static const char* const kSuccess[] = {"true", "true", "true", "false", "null", "\"yes\"", "1"};
    static const char* const kError[] = {"null",
                                         R"({"code":"state_changed","message":"moved"})",
                                         R"({"code":null,"message":"m"})",
                                         R"({"code":5})",
                                         R"({"message":"m","extra":[1,{"a":null}],"message":"n"})",
                                         R"("oops")",
                                         R"({"code":"c","code":7})"};
    std::vector<std::string> members;
    for (size_t n = Below(3); n > 0; --n) members.push_back(std::string(R"("success":)") + Pick(kSuccess));
    if (OneIn(3)) members.push_back(std::string(R"("error":)") + Pick(kError));
    for (size_t n = Pick({0, 1, 1, 1, 2}); n > 0; --n) {
      members.push_back(std::string(R"("data":)") + (OneIn(6) ? std::string("null") : data));
    }
    if (OneIn(4)) members.push_back(R"("meta":{"v":[1,2.5,"x"],"apikeys":null})");
    std::shuffle(members.begin(), members.end(), rng_);
    std::string text = "{";
    for (size_t i = 0; i < members.size(); ++i) text += (i > 0 ? "," : "") + members[i];
    text += "}";
    static const char* const kOtherRoots[] = {"null", " null ", "[]", "\"x\"", "", "5"};
    if (OneIn(25)) text = Pick(kOtherRoots);
    if (OneIn(10)) MutateText(text);
    return text;
  }

 private:
  template <class M>
  void Fill(M& out) {
    if constexpr (model::json::IsOptional<M>::value) {
      if (OneIn(3)) {
        out.reset();
      } else {
        Fill(out.emplace());
      }
    } else if constexpr (model::json::IsVector<M>::value) {
      out.resize(Below(4));
      for (auto& e : out) Fill(e);
    } else if constexpr (model::json::Described<M>) {
      std::apply([&](const auto&... field) { (Fill(out.*(field.member)), ...); }, model::json::Schema<M>::fields);
    } else if constexpr (std::same_as<M, std::string>) {
      static const char* const kTexts[] = {"",         "up",         "proxy-12",      "Zürich-Straße", "日本",
                                           "😀 ok",    "say \"hi\"", "back\\slash",   "line\nbreak\t", "\x01 ctl",
                                           "10.0.0.5", "L7OK",       "/"};
      // Now and then the word of the client's secret field, bare or quoted.
      static const char* const kSecretTexts[] = {"apikey", "x\"apikey", "apikeys", "my apikey"};
      out = OneIn(60) ? Pick(kSecretTexts) : Pick(kTexts);
    } else if constexpr (std::same_as<M, bool>) {
      out = OneIn(2);
    } else if constexpr (std::same_as<M, double>) {
      static const double kNumbers[] = {0, 1.5, -2.25, 1e300, 5e-324, 123456.789, 0.1, 1e20, 3, -0.0, 85.01};
      out = Pick(kNumbers);
    } else if constexpr (std::integral<M>) {
      static const int64_t kIntegers[] = {0,  1,          -1,         1700000000123, 3128, 65535, 2147483647,
                                          -2147483648LL, 4294967296LL, 999999999,
                                          std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
      int64_t v = Pick(kIntegers);
      if (!std::in_range<M>(v)) v = 7;
      out = static_cast<M>(v);
    }
  }

  static void Pointers(const nlohmann::json& j, const nlohmann::json::json_pointer& at,
                       std::vector<nlohmann::json::json_pointer>& out) {
    out.push_back(at);
    if (j.is_object()) {
      for (auto it = j.begin(); it != j.end(); ++it) Pointers(it.value(), at / it.key(), out);
    } else if (j.is_array()) {
      for (size_t i = 0; i < j.size(); ++i) Pointers(j[i], at / i, out);
    }
  }

  // A random node of `doc` that satisfies `want`, or the root.
  template <class P>
  nlohmann::json::json_pointer Node(const nlohmann::json& doc, P want) {
    std::vector<nlohmann::json::json_pointer> all;
    Pointers(doc, nlohmann::json::json_pointer(), all);
    std::vector<nlohmann::json::json_pointer> fit;
    for (const auto& p : all) {
      if (want(doc[p])) fit.push_back(p);
    }
    return fit.empty() ? nlohmann::json::json_pointer() : fit[Below(fit.size())];
  }

  // A placeholder string that Dump replaces with `text`, as it stands.
  std::string Raw(std::string text) {
    std::string mark = "@@raw" + std::to_string(raw_.size()) + "@@";
    raw_.emplace_back("\"" + mark + "\"", std::move(text));
    return mark;
  }

  void MutateTree(nlohmann::json& doc) {
    using nlohmann::json;
    static const char* const kValues[] = {"null", "true", "false", R"("x")", "7", "-3", "2.5", "[]",
                                          "{}",   "[null]", R"([1,"a"])", R"({"k":null})"};
    static const char* const kNumbers[] = {
        "-0", "1.0", "1e3", "2147483648", "-2147483649", "9223372036854775807", "9223372036854775808",
        "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
        "1e400", "-1e400", "1e-400", "-1e-400", "4.9e-324", "1.7976931348623157e308",
        "1.7976931348623159e308", "0e999999999999999999", "1E+2", "123456789012345678901234567890",
        "-0.0", "01", "1.", "-", "+1", ".5", "1e", "NaN", "1.5e-7", "2.2250738585072011e-308",
        "4294967296", "-4294967296", "9223372036854775809", "10000000000000000000", "28446744073709551616",
        "-18446744073709551616"};
    static const char* const kStrings[] = {
        R"("\ud83d\ude00")", R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")", R"("\x")", "\"\x01\"",
        "\"\xff\"", "\"\xc3\xa9\"", R"("\u0000")", R"("a\/b")", R"("\"apikey")", "\"\xed\xa0\x80\"",
        R"("apikey")"};
    static const char* const kKeys[] = {"future", "extra", "", "x_1", "apikey"};
    const auto any = [](const json&) { return true; };
    const auto object = [](const json& j) { return j.is_object() && !j.empty(); };
    switch (Below(10)) {
      case 0:
        doc[Node(doc, any)] = json::parse(Pick(kValues));
        break;
      case 1:
      case 2:
        doc[Node(doc, [](const json& j) { return j.is_number(); })] = Raw(Pick(kNumbers));
        break;
      case 3: {
        json& o = doc[Node(doc, object)];
        if (o.is_object() && !o.empty()) o.erase(std::next(o.begin(), static_cast<long>(Below(o.size()))));
        break;
      }
      case 4: {
        json& o = doc[Node(doc, [](const json& j) { return j.is_object(); })];
        if (!o.is_object()) break;
        o[Pick(kKeys)] = OneIn(2) ? json::parse(Pick(kValues)) : json(Raw(Pick(kNumbers)));
        break;
      }
      case 5: {
        // A repeated key, before or after the first one in the text (the
        // writer sorts keys; '(' comes before letters, '~' after).
        json& o = doc[Node(doc, object)];
        if (!o.is_object() || o.empty()) break;
        const std::string key = std::next(o.begin(), static_cast<long>(Below(o.size()))).key();
        const std::string mark = (OneIn(2) ? "((" : "~~") + std::to_string(raw_.size());
        raw_.emplace_back("\"" + mark + "\"", "\"" + key + "\"");
        // The repeat is another value, the same one, or an empty one of its
        // kind, which leaves a record's other fields to their defaults.
        const json& first = o[key];
        const size_t how = Below(3);
        o[mark] = how == 0   ? json::parse(Pick(kValues))
                  : how == 1 ? first
                             : first.is_object() ? json::object() : first.is_array() ? json::array() : json();
        break;
      }
      case 6: {
        // A key spelled with an escape.
        json& o = doc[Node(doc, object)];
        if (!o.is_object() || o.empty()) break;
        const auto it = std::next(o.begin(), static_cast<long>(Below(o.size())));
        const std::string key = it.key();
        if (key.empty() || static_cast<unsigned char>(key[0]) >= 0x80) break;
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(key[0]));
        const std::string mark = "((" + std::to_string(raw_.size());
        raw_.emplace_back("\"" + mark + "\"", "\"" + std::string(escaped) + key.substr(1) + "\"");
        json value = it.value();
        o.erase(it);
        o[mark] = std::move(value);
        break;
      }
      case 7:
        doc[Node(doc, [](const json& j) { return j.is_string(); })] = Raw(Pick(kStrings));
        break;
      case 8: {
        json& o = doc[Node(doc, [](const json& j) { return j.is_object(); })];
        if (!o.is_object()) break;
        const size_t depth = Pick({20, 127, 128, 129, 300});
        o["deep"] = Raw(std::string(depth, '[') + std::string(depth, ']'));
        break;
      }
      default:
        doc = json::parse(Pick(kValues));
        break;
    }
  }

  void MutateText(std::string& text) {
    static const char kBytes[] = {'{', '}', '[', ']', ',', ':', '"', '\\', ' ', '0', 'a', '-', '.', 'e', '\0',
                                  '\xff', '\xc3', 'n', 't'};
    static const std::string_view kPrefixes[] = {"\xEF\xBB\xBF", "\xEF\xBB", " "};
    static const std::string_view kSuffixes[] = {std::string_view("\0garbage", 8), " x", "\n\t ", "}"};
    switch (Below(5)) {
      case 0:
        text.resize(Below(text.size() + 1));
        break;
      case 1:
        if (!text.empty()) text[Below(text.size())] = Pick(kBytes);
        break;
      case 2:
        text.insert(0, Pick(kPrefixes));
        break;
      case 3:
        text += Pick(kSuffixes);
        break;
      default:
        text.insert(Below(text.size() + 1), 1, Pick(kBytes));
        break;
    }
  }

  std::string Dump(const nlohmann::json& doc) {
    std::string text = doc.dump();
    for (const auto& [mark, raw] : raw_) {
      for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + raw.size())) {
        text.replace(at, mark.size(), raw);
      }
    }
    return text;
  }

  std::mt19937 rng_;
  // Placeholders of this text (quoted, as they appear in the dump) and what replaces them.
  std::vector<std::pair<std::string, std::string>> raw_;
};

}  // namespace tarvolin::testing
