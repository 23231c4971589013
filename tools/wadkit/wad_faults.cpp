// Deliberately malformed data files: each fault breaks one rule of the
// container or of a chunk, exactly at its boundary where there is one, so the
// loader's checks are tested where they are easiest to get wrong.
#include <stdexcept>

#include "wadkit.h"

namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("wadkit: " + what); }

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (static_cast<uint32_t>(b.at(at + 3)) << 24);
}

struct FaultName {
    EWadFault fault;
    const char* name;
};

constexpr FaultName kFaults[] = {
    {EWadFault::FormSizePlusOne, "form-size-plus-one"},
    {EWadFault::FormSizeMinusOne, "form-size-minus-one"},
    {EWadFault::ChunkPastEnd, "chunk-past-end"},
    {EWadFault::ChunkHeaderCut, "chunk-header-cut"},
    {EWadFault::Truncated, "truncated"},
    {EWadFault::StringOffsetPastEnd, "string-offset-past-end"},
    {EWadFault::ListOffsetPastEnd, "list-offset-past-end"},
    {EWadFault::NegativeCount, "negative-count"},
    {EWadFault::HugeCount, "huge-count"},
    {EWadFault::ChainLoop, "chain-loop"},
    {EWadFault::ChainFirstOutside, "chain-first-outside"},
    {EWadFault::ChainLinkOutside, "chain-link-outside"},
    {EWadFault::UnknownTag, "unknown-tag"},
};

size_t ChunkIndex(const WadImage& img, std::string_view tag, bool last) {
    if (img.chunks.empty()) Fail("the file has no chunk");
    if (tag.empty()) return last ? img.chunks.size() - 1 : 0;
    const uint32_t t = Wad_Tag(tag);
    for (size_t i = 0; i < img.chunks.size(); ++i)
        if (img.chunks[i].tag == t) return i;
    Fail("no " + std::string(tag) + " chunk to malform");
}

uint32_t FieldAt(const WadImage& img, std::string_view tag, bool (*want)(const WadImage&, const WadFieldInfo&)) {
    const size_t chunk = ChunkIndex(img, tag, false);
    for (const WadFieldInfo& f : img.fields)
        if (f.chunk == chunk && want(img, f)) return f.at;
    Fail("the " + Wad_TagText(img.chunks[chunk].tag) + " chunk has no field of that kind");
}

WadChainInfo& ChainOf(WadImage& img, std::string_view tag, bool needOccurrence) {
    const size_t chunk = ChunkIndex(img, tag.empty() ? "VARI" : tag, false);
    for (WadChainInfo& c : img.chains)
        if (c.chunk == chunk && (!needOccurrence || !c.occurrences.empty())) return c;
    Fail("no chain with an occurrence in " + (tag.empty() ? std::string("VARI") : std::string(tag)));
}

// Rewrites the link of the chain's last occurrence so the next one is `to`,
// and lets the loader walk one occurrence more.
void Relink(WadImage& img, WadChainInfo& c, uint32_t to) {
    const uint32_t last = c.occurrences.back();
    const uint32_t word = last + c.wordOffset;
    const int64_t d = static_cast<int64_t>(to) - last;
    uint32_t v;
    if (c.linkBits == 32) {
        v = static_cast<uint32_t>(d);
    } else {
        const int64_t lim = int64_t(1) << (c.linkBits - 1);
        if (d < -lim || d >= lim) Fail("chain distance does not fit its bits");
        const uint32_t mask = (1u << c.linkBits) - 1;
        v = (Get32(img.bytes, word) & ~mask) | (static_cast<uint32_t>(d) & mask);
    }
    Put32(img.bytes, word, v);
    Put32(img.bytes, c.countAt, static_cast<uint32_t>(c.occurrences.size() + 1));
}

void Append(WadImage& img, const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    img.bytes.insert(img.bytes.end(), p, p + n);
    // Grow the FORM size with the file, keeping any fault already made in it.
    Put32(img.bytes, 4, Get32(img.bytes, 4) + static_cast<uint32_t>(n));
}

}  // namespace

const char* WadFault_Name(EWadFault f) {
    for (const FaultName& n : kFaults)
        if (n.fault == f) return n.name;
    return "?";
}

bool WadFault_FromName(std::string_view name, EWadFault& out) {
    for (const FaultName& n : kFaults)
        if (name == n.name) {
            out = n.fault;
            return true;
        }
    return false;
}

void Wad_Malform(WadImage& img, EWadFault fault, std::string_view tag) {
    if (img.bytes.size() < 8) Fail("not a built image");
    const uint32_t size = static_cast<uint32_t>(img.bytes.size());
    switch (fault) {
        case EWadFault::FormSizePlusOne: Put32(img.bytes, 4, size - 8 + 1); return;
        case EWadFault::FormSizeMinusOne: Put32(img.bytes, 4, size - 8 - 1); return;
        case EWadFault::ChunkPastEnd: {
            const WadChunkInfo& c = img.chunks[ChunkIndex(img, tag, true)];
            Put32(img.bytes, c.header + 4, size - c.payload + 1);
            return;
        }
        case EWadFault::ChunkHeaderCut: {
            const uint32_t t = Wad_Tag(tag.empty() ? "KVCT" : tag);
            const uint8_t raw[4] = {static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 8),
                                    static_cast<uint8_t>(t >> 16), static_cast<uint8_t>(t >> 24)};
            Append(img, raw, sizeof raw);
            return;
        }
        case EWadFault::Truncated: {
            size_t i = ChunkIndex(img, tag, true);
            if (tag.empty())
                while (i > 0 && img.chunks[i].length < 2) --i;
            const WadChunkInfo& c = img.chunks[i];
            if (c.length < 2) Fail("no chunk long enough to cut");
            img.bytes.resize(c.payload + c.length / 2);
            return;
        }
        case EWadFault::StringOffsetPastEnd: {
            uint32_t at = FieldAt(img, tag, [](const WadImage& m, const WadFieldInfo& f) {
                return f.field == EWadField::StringRef && Get32(m.bytes, f.at) != 0;
            });
            Put32(img.bytes, at, size);
            return;
        }
        case EWadFault::ListOffsetPastEnd: {
            uint32_t at = FieldAt(img, tag, [](const WadImage&, const WadFieldInfo& f) {
                return f.field == EWadField::Offset;
            });
            Put32(img.bytes, at, size);
            return;
        }
        case EWadFault::NegativeCount:
        case EWadFault::HugeCount: {
            uint32_t at = FieldAt(img, tag, [](const WadImage&, const WadFieldInfo& f) {
                return f.field == EWadField::Count || f.field == EWadField::ChainCount;
            });
            Put32(img.bytes, at, fault == EWadFault::NegativeCount ? 0xFFFFFFFFu : 0x40000000u);
            return;
        }
        case EWadFault::ChainLoop: {
            WadChainInfo& c = ChainOf(img, tag, true);
            Relink(img, c, c.occurrences.front());
            return;
        }
        case EWadFault::ChainFirstOutside: {
            WadChainInfo& c = ChainOf(img, tag, false);
            Put32(img.bytes, c.firstAt, size);
            if (c.occurrences.empty()) Put32(img.bytes, c.countAt, 1);
            return;
        }
        case EWadFault::ChainLinkOutside: {
            WadChainInfo& c = ChainOf(img, tag, true);
            Relink(img, c, size);
            return;
        }
        case EWadFault::UnknownTag: {
            const uint32_t t = Wad_Tag(tag.empty() ? "KVZZ" : tag);
            const uint32_t header = size;
            const uint32_t chunk[3] = {t, 4, 0};
            uint8_t raw[12];
            for (int i = 0; i < 3; ++i)
                for (int b = 0; b < 4; ++b) raw[4 * i + b] = static_cast<uint8_t>(chunk[i] >> (8 * b));
            Append(img, raw, sizeof raw);
            img.chunks.push_back({t, header, header + 8, 4});
            return;
        }
    }
    Fail("unknown fault");
}
