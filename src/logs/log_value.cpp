#include "logs/log_value.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tarvolin::logs {

void AppendInteger(std::string& out, std::int64_t value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void AppendUnsigned(std::string& out, std::uint64_t value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void AppendFloat(std::string& out, double value) {
  if (std::isnan(value)) {
    out.append("NaN");
    return;
  }
  if (std::isinf(value)) {
    out.append(value > 0 ? "+Inf" : "-Inf");
    return;
  }
  // Plain notation for exponents -4 to 5, scientific otherwise, always with
  // the fewest digits that read back as the same value.
  char buf[64];
  const auto sci = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const char* e = static_cast<const char*>(std::memchr(buf, 'e', static_cast<size_t>(sci.ptr - buf)));
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), sci.ptr, exponent);
  if (exponent < -4 || exponent >= 6) {
    out.append(buf, sci.ptr);
    return;
  }
  const auto fixed = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  out.append(buf, fixed.ptr);
}

void AppendDuration(std::string& out, std::chrono::nanoseconds value) {
  // Written right to left into `buf`, as 72h3m0.5s, 1.5ms or 0s.
  char buf[32];
  size_t w = sizeof buf;
  const std::int64_t d = value.count();
  std::uint64_t u = d < 0 ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);

  // Writes the fraction of u below 10^prec without trailing zeros (and
  // without the point when it is zero); leaves u / 10^prec.
  auto frac = [&](int prec) {
    bool print = false;
    for (int i = 0; i < prec; ++i) {
      const auto digit = static_cast<char>(u % 10);
      print = print || digit != 0;
      if (print) buf[--w] = static_cast<char>('0' + digit);
      u /= 10;
    }
    if (print) buf[--w] = '.';
  };
  auto integer = [&](std::uint64_t v) {
    if (v == 0) {
      buf[--w] = '0';
      return;
    }
    while (v > 0) {
      buf[--w] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
  };

  if (u < 1'000'000'000) {
    if (u == 0) {
      out.append("0s");
      return;
    }
    buf[--w] = 's';
    int prec;
    if (u < 1'000) {
      prec = 0;
      buf[--w] = 'n';
    } else if (u < 1'000'000) {
      prec = 3;
      w -= 2;
      std::memcpy(buf + w, "\xC2\xB5", 2);  // micro sign
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    frac(prec);
    integer(u);
  } else {
    buf[--w] = 's';
    frac(9);
    integer(u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      integer(u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        integer(u);
      }
    }
  }
  if (d < 0) buf[--w] = '-';
  out.append(buf + w, sizeof buf - w);
}

}  // namespace tarvolin::logs
