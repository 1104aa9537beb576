// A secret text (a certificate password on its way to the application) whose
// bytes are overwritten when it is destroyed, so that it does not linger in
// freed memory. Not copyable: share it by pointer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvolin {

class WipedText {
 public:
  explicit WipedText(std::string_view text) : text_(text) {}
  ~WipedText() {
    // Volatile stores: the compiler may not drop writes to memory it is
    // about to free.
    volatile char* bytes = text_.data();
    for (std::size_t i = 0; i < text_.size(); ++i) bytes[i] = 0;
  }
  WipedText(const WipedText&) = delete;
  WipedText& operator=(const WipedText&) = delete;

  std::string_view view() const { return text_; }

 private:
  std::string text_;
};

}  // namespace tarvolin
