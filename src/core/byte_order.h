// Byte order of every stored number: little-endian, unaligned, as the files
// and the compiled code hold them. The one codec the records, the file
// readers and writers and the formula code all go through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tarvo {

// Loads and stores of the field types.
template <typename T>
struct FieldCodec;

template <>
struct FieldCodec<uint8_t> {
    static constexpr size_t kSize = 1;
    static uint8_t load(const uint8_t* p) { return p[0]; }
    static void store(uint8_t* p, uint8_t v) { p[0] = v; }
};
template <>
struct FieldCodec<uint16_t> {
    static constexpr size_t kSize = 2;
    static uint16_t load(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
    static void store(uint8_t* p, uint16_t v) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    }
};
template <>
struct FieldCodec<int16_t> {
    static constexpr size_t kSize = 2;
    static int16_t load(const uint8_t* p) {
        return static_cast<int16_t>(FieldCodec<uint16_t>::load(p));
    }
    static void store(uint8_t* p, int16_t v) {
        FieldCodec<uint16_t>::store(p, static_cast<uint16_t>(v));
    }
};
template <>
struct FieldCodec<uint32_t> {
    static constexpr size_t kSize = 4;
    static uint32_t load(const uint8_t* p) {
        return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }
    static void store(uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
};
template <>
struct FieldCodec<int32_t> {
    static constexpr size_t kSize = 4;
    static int32_t load(const uint8_t* p) {
        return static_cast<int32_t>(FieldCodec<uint32_t>::load(p));
    }
    static void store(uint8_t* p, int32_t v) {
        FieldCodec<uint32_t>::store(p, static_cast<uint32_t>(v));
    }
};
template <>
struct FieldCodec<double> {
    static constexpr size_t kSize = 8;
    static double load(const uint8_t* p) {
        uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = bits << 8 | p[i];
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    static void store(uint8_t* p, double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof v);
        for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
};

// The value of type T stored at p.
template <typename T>
T loadLittle(const uint8_t* p) {
    return FieldCodec<T>::load(p);
}
// Stores v at p.
template <typename T>
void storeLittle(uint8_t* p, T v) {
    FieldCodec<T>::store(p, v);
}
// Appends v to a byte buffer (bytes or characters).
template <typename T, typename Buffer>
void appendLittle(Buffer& out, T v) {
    uint8_t bytes[FieldCodec<T>::kSize];
    FieldCodec<T>::store(bytes, v);
    for (uint8_t b : bytes) out.push_back(static_cast<typename Buffer::value_type>(b));
}

}  // namespace tarvo
