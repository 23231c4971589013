// The chunks of texture pages: TXTR, TPAG and EMBI.
#include <stdexcept>

#include "wadkit.h"

namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("wadkit: " + what); }

constexpr uint32_t kPageRecord = 28;
constexpr uint32_t kEntryRecord = 22;

}  // namespace

uint32_t CWadWriter::AddTexturePages(const std::vector<WadTexturePage>& pages) {
    CWadPayload p;
    const uint32_t n = static_cast<uint32_t>(pages.size());
    p.Count(n);
    const uint32_t records = 4 + 4 * n;
    for (uint32_t i = 0; i < n; ++i) p.Offset(WadTarget::Self(records + kPageRecord * i));
    // The images follow the records, each 4-aligned.
    std::vector<uint32_t> dataAt(n, 0);
    uint32_t at = records + kPageRecord * n;
    for (uint32_t i = 0; i < n; ++i) {
        if (!pages[i].data) continue;
        at = (at + 3) & ~3u;
        dataAt[i] = at;
        at += static_cast<uint32_t>(pages[i].data->size());
    }
    for (uint32_t i = 0; i < n; ++i) {
        const WadTexturePage& page = pages[i];
        p.U32(page.flags);
        p.U32(page.mipLevels);
        p.U32(page.dataLength ? *page.dataLength : page.data ? static_cast<uint32_t>(page.data->size()) : 0);
        p.U32(page.width);
        p.U32(page.height);
        p.U32(page.groupFile);
        if (page.data)
            p.Offset(WadTarget::Self(dataAt[i]));
        else
            p.U32(0);
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (!pages[i].data) continue;
        p.Align(4);
        if (p.Size() != dataAt[i]) Fail("texture page layout out of step");
        p.Bytes(pages[i].data->data(), pages[i].data->size());
    }
    return AddChunk("TXTR", std::move(p));
}

uint32_t CWadWriter::AddTextureGroups(const std::vector<WadTextureGroup>& groups, uint32_t version) {
    CWadPayload p;
    p.U32(version);
    const uint32_t n = static_cast<uint32_t>(groups.size());
    p.Count(n);
    // The groups' records follow the offsets; each record's lists follow it.
    uint32_t at = 8 + 4 * n;
    std::vector<uint32_t> recordAt(n);
    for (uint32_t i = 0; i < n; ++i) {
        recordAt[i] = at;
        const WadTextureGroup& g = groups[i];
        at += 32 + 4 * static_cast<uint32_t>(4 + g.textures.size() + g.sprites.size() + g.fonts.size() +
                                             g.tilesets.size());
    }
    for (uint32_t i = 0; i < n; ++i) p.Offset(WadTarget::Self(recordAt[i]));
    for (uint32_t i = 0; i < n; ++i) {
        const WadTextureGroup& g = groups[i];
        if (p.Size() != recordAt[i]) Fail("texture group layout out of step");
        p.String(Str(g.name));
        p.String(OptStr(g.directory));
        p.String(OptStr(g.extension));
        p.U32(g.loadType);
        uint32_t list = recordAt[i] + 32;
        for (const std::vector<uint32_t>* l : {&g.textures, &g.sprites, &g.fonts, &g.tilesets}) {
            p.Offset(WadTarget::Self(list));
            list += 4 + 4 * static_cast<uint32_t>(l->size());
        }
        for (const std::vector<uint32_t>* l : {&g.textures, &g.sprites, &g.fonts, &g.tilesets}) {
            p.U32(static_cast<uint32_t>(l->size()));
            for (uint32_t v : *l) p.U32(v);
        }
    }
    return AddChunk("TGIN", std::move(p));
}

uint32_t CWadWriter::AddAudio(const std::vector<std::optional<std::vector<uint8_t>>>& sounds) {
    CWadPayload p;
    const uint32_t n = static_cast<uint32_t>(sounds.size());
    p.Count(n);
    std::vector<uint32_t> blockAt(n, 0);
    uint32_t at = 4 + 4 * n;
    for (uint32_t i = 0; i < n; ++i) {
        if (!sounds[i]) continue;
        at = (at + 3) & ~3u;
        blockAt[i] = at;
        at += 4 + static_cast<uint32_t>(sounds[i]->size());
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (sounds[i])
            p.Offset(WadTarget::Self(blockAt[i]));
        else
            p.U32(0);
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (!sounds[i]) continue;
        p.Align(4);
        if (p.Size() != blockAt[i]) Fail("sound block layout out of step");
        p.U32(static_cast<uint32_t>(sounds[i]->size()));
        p.Bytes(sounds[i]->data(), sounds[i]->size());
    }
    return AddChunk("AUDO", std::move(p));
}

uint32_t CWadWriter::AddPageEntries(const std::vector<WadPageEntry>& entries) {
    CWadPayload p;
    const uint32_t n = static_cast<uint32_t>(entries.size());
    p.Count(n);
    for (uint32_t i = 0; i < n; ++i) p.Offset(WadTarget::Self(4 + 4 * n + kEntryRecord * i));
    for (const WadPageEntry& e : entries) {
        for (int16_t v : {e.sourceX, e.sourceY, e.sourceWidth, e.sourceHeight, e.targetX, e.targetY, e.targetWidth,
                          e.targetHeight, e.untrimmedWidth, e.untrimmedHeight, e.page})
            p.U16(static_cast<uint16_t>(v));
    }
    return AddChunk("TPAG", std::move(p));
}

uint32_t CWadWriter::AddEmbeddedImages(const std::vector<WadEmbeddedImage>& images, uint32_t pageEntries,
                                       uint32_t version) {
    if (pageEntries >= m_slots.size()) Fail("embedded images name a page-entry chunk that does not exist");
    const Slot& target = m_slots[pageEntries];
    const uint32_t entryCount = target.kind == ESlot::Raw && target.payload.Size() >= 4
                                    ? uint32_t(target.payload.bytes[0]) | uint32_t(target.payload.bytes[1]) << 8 |
                                          uint32_t(target.payload.bytes[2]) << 16 |
                                          uint32_t(target.payload.bytes[3]) << 24
                                    : 0;
    CWadPayload p;
    p.U32(version);
    p.Count(static_cast<uint32_t>(images.size()));
    for (const WadEmbeddedImage& image : images) {
        p.String(OptStr(image.name));
        if (!image.entry) {
            p.U32(0);
            continue;
        }
        if (*image.entry >= entryCount) Fail("an embedded image names page entry " + std::to_string(*image.entry) +
                                             " of " + std::to_string(entryCount));
        p.Offset(WadTarget::Chunk(pageEntries, 4 + 4 * entryCount + kEntryRecord * *image.entry));
    }
    return AddChunk("EMBI", std::move(p));
}
