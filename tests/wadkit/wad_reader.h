// A small reader of data files written for the tests from the format alone,
// sharing no code with the writer: every read is bounds-checked and throws
// std::out_of_range when it would leave the image.
#pragma once
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

class CTestWad {
public:
    struct Chunk {
        std::string tag;
        uint32_t header;
        uint32_t payload;
        uint32_t length;
    };

    explicit CTestWad(const std::vector<uint8_t>& bytes) : m_b(bytes) {}

    uint64_t Size() const { return m_b.size(); }
    bool Has(uint64_t off, uint64_t n) const { return off <= m_b.size() && n <= m_b.size() - off; }

    uint32_t U32(uint64_t off) const {
        if (!Has(off, 4)) throw std::out_of_range("u32 at " + std::to_string(off));
        return m_b[off] | (m_b[off + 1] << 8) | (m_b[off + 2] << 16) | (uint32_t(m_b[off + 3]) << 24);
    }
    uint16_t U16(uint64_t off) const {
        if (!Has(off, 2)) throw std::out_of_range("u16 at " + std::to_string(off));
        return static_cast<uint16_t>(m_b[off] | (m_b[off + 1] << 8));
    }
    uint8_t U8(uint64_t off) const {
        if (!Has(off, 1)) throw std::out_of_range("u8 at " + std::to_string(off));
        return m_b[off];
    }
    uint64_t U64(uint64_t off) const { return U32(off) | (uint64_t(U32(off + 4)) << 32); }
    float F32(uint64_t off) const {
        uint32_t u = U32(off);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }

    // A zero-terminated string at a file offset; none for offset 0.
    std::optional<std::string> Str(uint32_t off) const {
        if (off == 0) return std::nullopt;
        std::string s;
        for (uint64_t i = off;; ++i) {
            if (!Has(i, 1)) throw std::out_of_range("string at " + std::to_string(off) + " runs off the end");
            if (!m_b[i]) return s;
            s += static_cast<char>(m_b[i]);
        }
    }

    // The container walk: FORM size and every chunk inside the image.
    std::vector<Chunk> Walk() const {
        if (U32(4) != m_b.size() - 8) throw std::out_of_range("form size");
        std::vector<Chunk> out;
        uint64_t at = 8;
        while (at < m_b.size()) {
            Chunk c;
            c.header = static_cast<uint32_t>(at);
            if (!Has(at, 8)) throw std::out_of_range("chunk header cut");
            c.tag.assign(reinterpret_cast<const char*>(&m_b[at]), 4);
            c.length = U32(at + 4);
            c.payload = static_cast<uint32_t>(at + 8);
            if (!Has(c.payload, c.length)) throw std::out_of_range("chunk " + c.tag + " past the end");
            out.push_back(c);
            at = c.payload + uint64_t(c.length);
        }
        return out;
    }

    Chunk Find(const std::string& tag) const {
        for (const Chunk& c : Walk())
            if (c.tag == tag) return c;
        throw std::out_of_range("no chunk " + tag);
    }

    // A list: u32 count, count u32 values.
    std::vector<uint32_t> List(uint64_t at) const {
        const uint32_t n = U32(at);
        if (!Has(at + 4, uint64_t(n) * 4)) throw std::out_of_range("list at " + std::to_string(at));
        std::vector<uint32_t> v(n);
        for (uint32_t i = 0; i < n; ++i) v[i] = U32(at + 4 + 4ull * i);
        return v;
    }

    // Walks an occurrence chain the way the loader does: count links from
    // first, each link read from the word at occurrence + wordOffset, signed
    // in its low `bits`. Throws on a revisit (a loop) or a word outside.
    std::vector<uint32_t> Chain(uint32_t first, uint32_t count, int wordOffset, int bits) const {
        std::vector<uint32_t> seen;
        std::set<uint32_t> visited;
        int64_t occ = first;
        for (uint32_t k = 0; k < count; ++k) {
            if (occ < 0 || !Has(uint64_t(occ) + wordOffset, 4)) throw std::out_of_range("chain leaves the image");
            if (!visited.insert(static_cast<uint32_t>(occ)).second) throw std::logic_error("chain loops");
            seen.push_back(static_cast<uint32_t>(occ));
            const uint32_t w = U32(uint64_t(occ) + wordOffset);
            int64_t d;
            if (bits == 32) {
                d = static_cast<uint32_t>(w);  // added modulo 2^32
                occ = static_cast<uint32_t>(occ + d);
                continue;
            }
            const uint32_t mask = (1u << bits) - 1;
            d = w & mask;
            if (d & (int64_t(1) << (bits - 1))) d -= int64_t(1) << bits;
            occ += d;
        }
        return seen;
    }

    std::vector<uint8_t> Bytes(uint64_t off, uint64_t n) const {
        if (!Has(off, n)) throw std::out_of_range("bytes");
        return std::vector<uint8_t>(m_b.begin() + off, m_b.begin() + off + n);
    }

private:
    const std::vector<uint8_t>& m_b;
};
