// The layers of ROOM records, the tilemap cell packer and the BGND chunk.
#include <set>
#include <stdexcept>

#include "wadkit.h"

namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("wadkit: " + what); }

constexpr uint32_t kEntryRecord = 22;
constexpr uint32_t kTileRecord = 48, kSpriteRecord = 44, kSequenceRecord = 44, kParticleRecord = 36, kTextRecord = 80;

uint32_t Count(size_t n) { return static_cast<uint32_t>(n); }

uint32_t Align4(size_t n) { return static_cast<uint32_t>((n + 3) & ~size_t(3)); }

// Bytes of a layer record: the fixed part, the parameters, the type data.
uint32_t LayerSize(const WadLayer& l) {
    uint32_t n = 48 + 12 * Count(l.params.size());
    switch (l.type) {
        case 1: n += 40; break;
        case 2: n += 4 + 4 * Count(l.instances.size()); break;
        case 3:
            n += 20 + 5 * 4 + 4 * Count(l.tiles.size() + l.sprites.size() + l.sequences.size() + l.particles.size() +
                                        l.texts.size());
            n += kTileRecord * Count(l.tiles.size()) + kSpriteRecord * Count(l.sprites.size()) +
                 kSequenceRecord * Count(l.sequences.size()) + kParticleRecord * Count(l.particles.size()) +
                 kTextRecord * Count(l.texts.size());
            break;
        case 4: n += 12 + Align4(l.packedCells.size()); break;
        default: break;
    }
    return n;
}

}  // namespace

std::vector<uint8_t> WadTilemap_Pack(const std::vector<uint32_t>& cells) {
    std::vector<uint8_t> out;
    auto word = [&out](uint32_t v) {
        for (int b = 0; b < 4; ++b) out.push_back(uint8_t(v >> (8 * b)));
    };
    size_t i = 0;
    while (i < cells.size()) {
        size_t same = 1;
        while (i + same < cells.size() && same < 128 && cells[i + same] == cells[i]) ++same;
        if (same >= 2) {
            out.push_back(uint8_t(0x80 | (same - 1)));
            word(cells[i]);
            i += same;
            continue;
        }
        // A literal run up to the next pair of equal words.
        size_t n = 1;
        while (i + n < cells.size() && n < 127 && !(i + n + 1 < cells.size() && cells[i + n] == cells[i + n + 1])) ++n;
        out.push_back(uint8_t(n));
        for (size_t k = 0; k < n; ++k) word(cells[i + k]);
        i += n;
    }
    return out;
}

std::vector<WadRoom> WadRooms_WithFreshIds(std::vector<WadRoom> rooms) {
    std::set<int32_t> layers, tiles, instances;
    for (const WadRoom& r : rooms) {
        for (const WadRoomInstance& o : r.instances)
            if (o.id) instances.insert(*o.id);
        for (const WadLayer& l : r.layers) {
            if (l.id) layers.insert(*l.id);
            for (const WadLayerTile& t : l.tiles)
                if (t.id) tiles.insert(*t.id);
        }
    }
    struct Fresh {
        std::set<int32_t>& used;
        int32_t next;
        void Fill(std::optional<int32_t>& id) {
            if (id) return;
            while (used.count(next)) ++next;
            id = next;
            used.insert(next);
        }
    } layer{layers, 0}, tile{tiles, 0}, instance{instances, 100001};
    for (WadRoom& r : rooms) {
        for (WadRoomInstance& o : r.instances) instance.Fill(o.id);
        for (WadLayer& l : r.layers) {
            layer.Fill(l.id);
            for (WadLayerTile& t : l.tiles) tile.Fill(t.id);
        }
    }
    return rooms;
}

uint32_t CWadWriter::RoomLayersSize(const WadRoom& room) const {
    uint32_t n = 4 + 4 * Count(room.layers.size());
    for (const WadLayer& l : room.layers) n += LayerSize(l);
    return n;
}

void CWadWriter::WriteRoomLayers(CWadPayload& p, const WadRoom& room, uint32_t at) {
    if (p.Size() != at) Fail("room layers out of step");
    const uint32_t count = Count(room.layers.size());
    p.Count(count);
    uint32_t pos = at + 4 + 4 * count;
    for (const WadLayer& l : room.layers) {
        p.Offset(WadTarget::Self(pos));
        pos += LayerSize(l);
    }
    for (const WadLayer& l : room.layers) {
        const uint32_t start = p.Size();
        p.String(OptStr(l.name));
        p.I32(l.id.value_or(0));
        p.I32(l.type);
        p.I32(l.depth);
        for (float f : {l.x, l.y, l.hspeed, l.vspeed}) p.F32(f);
        p.U32(l.visible ? 1 : 0);
        p.U32(l.effectEnabled ? 1 : 0);
        p.String(OptStr(l.effectType));
        p.I32(static_cast<int32_t>(l.params.size()));
        for (const WadEffectParam& e : l.params) {
            p.I32(e.type);
            p.String(Str(e.name));
            p.String(Str(e.value));
        }
        switch (l.type) {
            case 1: {
                const WadLayer::Background& b = l.background;
                p.U32(b.visible);
                p.U32(b.foreground);
                p.I32(b.sprite);
                p.U32(b.htiled);
                p.U32(b.vtiled);
                p.U32(b.stretch);
                p.U32(b.colour);
                p.F32(b.imageIndex);
                p.F32(b.imageSpeed);
                p.I32(b.speedType);
                break;
            }
            case 2:
                p.I32(static_cast<int32_t>(l.instances.size()));
                for (int32_t id : l.instances) p.I32(id);
                break;
            case 3: {
                // Five lists back to back, then the records in list order.
                const size_t sizes[5] = {l.tiles.size(), l.sprites.size(), l.sequences.size(), l.particles.size(),
                                         l.texts.size()};
                const uint32_t recordSize[5] = {kTileRecord, kSpriteRecord, kSequenceRecord, kParticleRecord,
                                                kTextRecord};
                uint32_t list = p.Size() + 20;
                for (size_t k = 0; k < 5; ++k) {
                    p.Offset(WadTarget::Self(list));
                    list += 4 + 4 * Count(sizes[k]);
                }
                uint32_t record = list;
                for (size_t k = 0; k < 5; ++k) {
                    p.Count(Count(sizes[k]));
                    for (size_t j = 0; j < sizes[k]; ++j) {
                        p.Offset(WadTarget::Self(record));
                        record += recordSize[k];
                    }
                }
                for (const WadLayerTile& t : l.tiles) {
                    for (int32_t v : {t.x, t.y, t.sprite, t.left, t.top, t.width, t.height, t.depth, t.id.value_or(0)})
                        p.I32(v);
                    p.F32(t.xscale);
                    p.F32(t.yscale);
                    p.U32(t.colour);
                }
                for (const WadLayerSprite& s : l.sprites) {
                    p.String(OptStr(s.name));
                    p.I32(s.sprite);
                    p.I32(s.x);
                    p.I32(s.y);
                    p.F32(s.xscale);
                    p.F32(s.yscale);
                    p.U32(s.colour);
                    p.F32(s.imageSpeed);
                    p.I32(s.speedType);
                    p.F32(s.frame);
                    p.F32(s.angle);
                }
                for (const WadLayerSequence& s : l.sequences) {
                    p.String(OptStr(s.name));
                    p.I32(s.sequence);
                    p.I32(s.x);
                    p.I32(s.y);
                    p.F32(s.xscale);
                    p.F32(s.yscale);
                    p.U32(s.colour);
                    p.F32(s.speed);
                    p.I32(s.speedType);
                    p.F32(s.headPosition);
                    p.F32(s.angle);
                }
                for (const WadLayerParticles& s : l.particles) {
                    p.String(OptStr(s.name));
                    p.I32(s.systemInstance);
                    p.I32(s.systemAsset);
                    p.I32(s.x);
                    p.I32(s.y);
                    p.F32(s.xscale);
                    p.F32(s.yscale);
                    p.U32(s.colour);
                    p.F32(s.angle);
                }
                for (const WadLayerText& t : l.texts) {
                    p.String(OptStr(t.name));
                    p.I32(t.x);
                    p.I32(t.y);
                    p.I32(t.font);
                    p.F32(t.xscale);
                    p.F32(t.yscale);
                    p.F32(t.angle);
                    p.U32(t.colour);
                    p.F32(t.xorigin);
                    p.F32(t.yorigin);
                    p.String(OptStr(t.text));
                    p.I32(t.alignment);
                    for (float f : {t.charSpacing, t.lineSpacing, t.paragraphSpacing, t.frameWidth, t.frameHeight})
                        p.F32(f);
                    p.U32(t.wrap ? 1 : 0);
                    p.I32(t.wrapMode);
                    p.I32(t.origin);
                }
                break;
            }
            case 4:
                p.I32(l.tileset);
                p.I32(l.tilemapWidth);
                p.I32(l.tilemapHeight);
                p.Bytes(l.packedCells.data(), l.packedCells.size());
                p.Zeros(Align4(l.packedCells.size()) - l.packedCells.size());
                break;
            default: break;
        }
        if (p.Size() - start != LayerSize(l)) Fail("layer record out of step");
    }
}

WadTarget CWadWriter::PageEntryTarget(uint32_t slot, uint32_t index) const {
    if (slot >= m_slots.size()) Fail("tilesets name a page-entry chunk that does not exist");
    const Slot& target = m_slots[slot];
    const uint32_t count = target.kind == ESlot::Raw && target.payload.Size() >= 4
                               ? uint32_t(target.payload.bytes[0]) | uint32_t(target.payload.bytes[1]) << 8 |
                                     uint32_t(target.payload.bytes[2]) << 16 | uint32_t(target.payload.bytes[3]) << 24
                               : 0;
    if (index >= count) Fail("a tileset names page entry " + std::to_string(index) + " of " + std::to_string(count));
    return WadTarget::Chunk(slot, 4 + 4 * count + kEntryRecord * index);
}

uint32_t CWadWriter::AddTilesets(const std::vector<WadTileset>& tilesets, std::optional<uint32_t> pageEntries) {
    CWadPayload p;
    const uint32_t n = Count(tilesets.size());
    p.Count(n);
    auto recordSize = [](const WadTileset& t) { return t.version >= 2 ? 72 + 4 * Count(t.frames.size()) : 24u; };
    uint32_t pos = 4 + 4 * n;
    for (const WadTileset& t : tilesets) {
        if (t.empty) {
            p.U32(0);
            continue;
        }
        p.Offset(WadTarget::Self(pos));
        pos += recordSize(t);
    }
    for (const WadTileset& t : tilesets) {
        if (t.empty) continue;
        p.String(OptStr(t.name));
        p.U32(t.transparent ? 1 : 0);
        p.U32(t.smooth ? 1 : 0);
        p.U32(t.preload ? 1 : 0);
        if (t.pageEntry) {
            if (!pageEntries) Fail("a tileset names a page entry but no page-entry chunk was given");
            p.Offset(PageEntryTarget(*pageEntries, *t.pageEntry));
        } else {
            p.U32(0);
        }
        p.I32(t.version);
        if (t.version < 2) continue;
        for (int32_t v : {t.tileWidth, t.tileHeight, t.hSeparator, t.vSeparator, t.borderX, t.borderY, t.columns,
                          t.frameCount, t.tileCount, t.collisionMask})
            p.I32(v);
        p.U64(t.frameLength);
        for (uint32_t f : t.frames) p.U32(f);
    }
    return AddChunk("BGND", std::move(p));
}
