// Little-endian writing and bounds-checked reading of the wire's binary fields.
#pragma once

#include "wire/bytes.h"
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace rvx::wire {

// Appends fields to a buffer owned by the caller, which must outlive the writer. Existing content
// is kept, and fields follow one another without padding, tags or lengths, so ByteReader must read
// the same types in the same order.
class ByteWriter {
public:
    explicit ByteWriter(Bytes& out) : out_(out) {}

    void u32(std::uint32_t value) { put(value); }
    void i64(std::int64_t value) { put(static_cast<std::uint64_t>(value)); }
    void f32(float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        put(bits);
    }
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        out_.insert(out_.end(), p, p + size);
    }
    // Neither length nor terminator is written; a reader must learn the size some other way.
    void text(std::string_view value) { bytes(value.data(), value.size()); }

private:
    template <typename T>
    void put(T value) {
        // Lowest byte first on any host: 0x01020304 is stored as 04 03 02 01.
        for (std::size_t i = 0; i < sizeof(T); ++i) out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }

    Bytes& out_;
};

// Every read checks the remaining length; after a failed read ok() stays false.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint32_t u32() { return static_cast<std::uint32_t>(get(4)); }
    std::int64_t i64() { return static_cast<std::int64_t>(get(8)); }
    float f32() {
        const auto bits = u32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    const std::uint8_t* bytes(std::size_t size) {
        // Subtracting avoids the overflow that pos_ + size could have; pos_ never exceeds size_.
        // The returned pointer refers to the caller's data, not a copy.
        if (!ok_ || size > size_ - pos_) {
            ok_ = false;
            return nullptr;
        }
        const auto* p = data_ + pos_;
        pos_ += size;
        return p;
    }
    std::size_t remaining() const { return ok_ ? size_ - pos_ : 0; }
    bool ok() const { return ok_; }

private:
    std::uint64_t get(std::size_t width) {
        const auto* p = bytes(width);
        // A failed read gives 0, just like a stored zero; only ok() tells them apart.
        if (!p) return 0;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
        return value;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace rvx::wire
