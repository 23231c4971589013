// A small writer of binary records for tests of their readers: values
// appended little-endian (as the buffer builtins store them) or big-endian
// (as MessagePack does), texts with or without their zero byte.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class RecordWriter {
public:
    RecordWriter& U8(uint8_t v) { return Le(v, 1); }
    RecordWriter& U16(uint16_t v) { return Le(v, 2); }
    RecordWriter& U32(uint32_t v) { return Le(v, 4); }
    RecordWriter& U64(uint64_t v) { return Le(v, 8); }
    RecordWriter& F64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        return Le(bits, 8);
    }
    // n bytes of v, most significant first.
    RecordWriter& Be(uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bytes_.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    // buffer_string: the text and a zero byte.
    RecordWriter& Str(const std::string& s) {
        Text(s);
        bytes_.push_back(0);
        return *this;
    }
    // Byte by byte: GCC 12 warns falsely about a range insert of a short text.
    RecordWriter& Text(const std::string& s) {
        for (const char c : s) bytes_.push_back(uint8_t(c));
        return *this;
    }
    RecordWriter& Bytes(std::initializer_list<uint8_t> b) {
        for (const uint8_t c : b) bytes_.push_back(c);
        return *this;
    }
    RecordWriter& Fill(uint8_t b, size_t n) {
        bytes_.insert(bytes_.end(), n, b);
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    operator const std::vector<uint8_t>&() const { return bytes_; }  // NOLINT

private:
    RecordWriter& Le(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    std::vector<uint8_t> bytes_;
};
