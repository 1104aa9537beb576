// An immutable value shared by all its copies, never null, so that copying
// it costs a reference count whatever its size. The code that builds a value
// (a test, a benchmark) changes it through Edit, which first makes the
// value its own if anyone else may see it.
#pragma once

#include <memory>
#include <utility>

namespace tarvolin {

template <class T>
class Shared {
 public:
  Shared() : p_(Empty()) {}
  // A null pointer stands for the empty value.
  explicit Shared(std::shared_ptr<const T> p) : p_(p ? std::move(p) : Empty()) {}
  Shared(const Shared& other) : p_(other.p_) {}
  Shared& operator=(const Shared& other) {
    p_ = other.p_;
    owned_ = false;
    return *this;
  }
  Shared(Shared&&) = default;
  Shared& operator=(Shared&&) = default;

  const T& operator*() const { return *p_; }
  const T* operator->() const { return p_.get(); }
  const std::shared_ptr<const T>& Pointer() const { return p_; }

  // A value that only this object holds, to change in place.
  T& Edit() {
    if (!owned_ || p_.use_count() != 1) {
      auto mine = std::make_shared<T>(*p_);
      p_ = mine;
      owned_ = true;
    }
    // Allocated above as a T that is not const, and held by nobody else.
    return const_cast<T&>(*p_);
  }

  // The one empty value that every empty Shared<T> points to. It is never
  // destroyed: a thread still running while the process exits (and static
  // objects are destroyed) may make an empty value at any time.
  static const std::shared_ptr<const T>& Empty() {
    static const auto* const empty = new std::shared_ptr<const T>(std::make_shared<const T>());
    return *empty;
  }

 private:
  std::shared_ptr<const T> p_;
  bool owned_ = false;  // p_ was allocated by Edit (a T that may change)
};

}  // namespace tarvolin
