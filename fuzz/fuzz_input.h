// Helpers shared by the fuzz targets: taking typed pieces off the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tarvo::fuzz {

class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // The text up to the next newline (taken off), or the rest.
    std::string_view line() {
        size_t start = pos_;
        while (pos_ < size_ && data_[pos_] != '\n') ++pos_;
        std::string_view text(reinterpret_cast<const char*>(data_ + start), pos_ - start);
        if (pos_ < size_) ++pos_;
        return text;
    }
    std::string_view rest() {
        std::string_view text(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
        pos_ = size_;
        return text;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A property the code must hold broke: stop with a crash libFuzzer records.
inline void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace tarvo::fuzz
