// The SPRT chunk: sprite records in both layouts, with frames, masks and the
// sequence and nine-slice blocks.
#include <stdexcept>

#include "wadkit.h"

namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("wadkit: " + what); }

constexpr uint32_t kEntryRecord = 22;

}  // namespace

uint32_t CWadWriter::PageEntryCount(uint32_t slot) const {
    if (slot >= m_slots.size()) Fail("sprites name a page-entry chunk that does not exist");
    const Slot& target = m_slots[slot];
    if (target.kind != ESlot::Raw || target.payload.Size() < 4) return 0;
    const auto& b = target.payload.bytes;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

CWadPayload CWadWriter::SpritesPayload(const std::vector<WadSprite>& sprites,
                                       std::optional<uint32_t> pageEntries) {
    const uint32_t entryCount = pageEntries ? PageEntryCount(*pageEntries) : 0;
    CWadPayload p;
    const uint32_t n = static_cast<uint32_t>(sprites.size());
    p.Count(n);
    std::vector<uint32_t> listAt(n);
    for (uint32_t i = 0; i < n; ++i) {
        listAt[i] = p.Size();
        p.U32(0);
    }
    // A reference patched in once its target's position is known.
    const auto pointHere = [&p](uint32_t at) {
        p.fixups.push_back({at, EWadField::Offset, true, WadTarget::Self(p.Size()), 0});
    };
    const auto frames = [&](const WadSprite& s) {
        p.U32(static_cast<uint32_t>(s.frames.size()));
        for (const std::optional<uint32_t>& f : s.frames) {
            if (!f) {
                p.U32(0);
                continue;
            }
            if (!pageEntries) Fail("sprite \"" + s.name + "\" has frames but there is no page-entry chunk");
            if (*f >= entryCount)
                Fail("sprite \"" + s.name + "\" names page entry " + std::to_string(*f) + " of " +
                     std::to_string(entryCount));
            p.Offset(WadTarget::Chunk(*pageEntries, 4 + 4 * entryCount + kEntryRecord * *f));
        }
    };
    for (uint32_t i = 0; i < n; ++i) {
        const WadSprite& s = sprites[i];
        if (s.empty) continue;
        pointHere(listAt[i]);
        p.String(Str(s.name));
        for (int32_t v : {s.width, s.height, s.bboxLeft, s.bboxRight, s.bboxBottom, s.bboxTop}) p.I32(v);
        for (bool v : {s.transparent, s.smooth, s.preload}) p.U32(v ? 1 : 0);
        for (int32_t v : {s.bboxMode, s.collisionKind, s.originX, s.originY}) p.I32(v);
        uint32_t sequenceAt = 0, nineAt = 0;
        if (s.layout == WadSprite::Layout::Old) {
            if (s.oldZero) p.U32(0);
            else if (s.frames.empty()) Fail("sprite \"" + s.name + "\": the older layout needs oldZero for no frames");
        } else {
            p.I32(-1);
            p.I32(s.version);
            p.I32(s.kind);
            p.F32(s.speed);
            p.I32(s.speedType);
            if (s.version >= 2) sequenceAt = p.Size(), p.U32(0);
            if (s.version >= 3) nineAt = p.Size(), p.U32(0);
        }
        const int32_t kind = s.layout == WadSprite::Layout::Old ? 0 : s.kind;
        if (kind == 0) {
            frames(s);
            p.U32(static_cast<uint32_t>(s.masks.size()));
            for (const std::vector<uint8_t>& m : s.masks) p.Bytes(m.data(), m.size());
        } else if (kind == 1 || kind == 3) {
            p.I32(s.vectorLead);
            if (kind == 1 ? s.vectorLead >= 8 : s.vectorLead >= 1) frames(s);
            p.Bytes(s.payload.data(), s.payload.size());
        } else if (kind == 2) {
            frames(s);
            p.Bytes(s.payload.data(), s.payload.size());
        }
        p.Align(4);
        if (s.ownSequence && sequenceAt) {
            pointHere(sequenceAt);
            p.U32(0);  // the word the reader skips
            WriteSequence(p, *s.ownSequence);
            p.Align(4);
        } else if (s.sequence && sequenceAt) {
            pointHere(sequenceAt);
            p.U32(0);  // the word the reader skips
            p.Bytes(s.sequence->data(), s.sequence->size());
            p.Align(4);
        }
        if (s.nineSlice && nineAt) {
            if (s.nineSlice->size() != 10) Fail("sprite \"" + s.name + "\": a nine-slice block has ten words");
            pointHere(nineAt);
            for (int32_t v : *s.nineSlice) p.I32(v);
        }
    }
    return p;
}

uint32_t CWadWriter::AddSprites(const std::vector<WadSprite>& sprites, std::optional<uint32_t> pageEntries) {
    return AddChunk("SPRT", SpritesPayload(sprites, pageEntries));
}

void CWadWriter::SetSprites(uint32_t slot, const std::vector<WadSprite>& sprites,
                            std::optional<uint32_t> pageEntries) {
    SetChunk(slot, "SPRT", SpritesPayload(sprites, pageEntries));
}
