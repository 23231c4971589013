// The chunks whose layout is fixed when they are added: GEN8, OPTN, LANG,
// SCPT, GLOB, ROOM, and the side file's DBGI, SCPT and INST.
#include <stdexcept>

#include "wadkit.h"

namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("wadkit: " + what); }

}  // namespace

// Room count position by version; the fields before it grew with the version.
uint32_t WadHeader_RoomListOffset(uint8_t v) {
    if (v < 8) return 44;
    if (v < 10) return 100;
    if (v == 10) return 104;
    if (v == 11) return 112;
    if (v == 12) return 120;
    if (v == 13) return 124;
    return 128;
}

// GEN8 (offsets in the payload): 0 quiet, 1 version, 8 config, 12 last
// instance id, 16 last tile id, 20 game id, 24 four words, 40 project;
// V >= 8: 60 width, 64 height, 68 flags, 72 word, 76 16 bytes, 92 u64;
// V >= 10: 100 display; V >= 11: 104 u64; V >= 12: 112 u64; V >= 13: 120;
// V >= 14: 124; then the room order (count, indices) where
// WadHeader_RoomListOffset says; V >= 14 adds after the rooms a u64, four
// u64 and the game speed as a float.
uint32_t CWadWriter::AddHeader(const WadHeader& h) {
    const uint8_t v = h.version;
    CWadPayload p;
    p.U8(h.quiet);
    p.U8(v);
    p.U16(0);
    p.U32(0);
    p.String(OptStr(h.config));
    p.U32(h.lastInstanceId);
    p.U32(h.lastTileId);
    p.U32(h.gameId);
    for (uint32_t w : h.words24) p.U32(w);
    p.String(OptStr(h.project));
    if (v >= 8) {
        p.Zeros(60 - p.Size());
        p.U32(h.width);
        p.U32(h.height);
        p.U32(h.flags);
        p.U32(h.word72);
        p.Bytes(h.bytes76, sizeof h.bytes76);
        p.U64(h.value92);
        if (v >= 10) p.String(OptStr(h.display));
        if (v >= 11) p.U64(h.value104);
        if (v >= 12) p.U64(h.value112);
        if (v >= 13) p.U32(h.word120);
        if (v >= 14) p.U32(h.word124);
    }
    if (p.Size() != WadHeader_RoomListOffset(v)) Fail("header layout out of step");
    p.Count(static_cast<uint32_t>(h.rooms.size()));
    for (uint32_t r : h.rooms) p.U32(r);
    if (v >= 14) {
        p.U64(h.valueAfterRooms);
        for (uint64_t t : h.table) p.U64(t);
        p.F32(h.gameSpeed);
    }
    m_version = v;
    return AddChunk("GEN8", std::move(p));
}

// OPTN: i32 marker (negative), i32 version 2, u64 flags, 16 unused,
// 20 colour, 24..59 unused, 60 constant count, 64 {name, value} pairs.
uint32_t CWadWriter::AddOptions(const WadOptions& o) {
    CWadPayload p;
    p.I32(o.marker);
    p.I32(o.formatVersion);
    p.U64(o.flags);
    p.U32(0);
    p.U32(o.backgroundColour);
    p.Zeros(36);
    p.Count(static_cast<uint32_t>(o.constants.size()));
    for (const auto& [name, value] : o.constants) {
        p.String(Str(name));
        p.String(Str(value));
    }
    return AddChunk("OPTN", std::move(p));
}

// LANG: u32 (unread), i32 language count L, i32 entry count E, E entry
// names, then per language {name, region, E texts}.
uint32_t CWadWriter::AddLanguages(const WadLanguages& l) {
    CWadPayload p;
    p.U32(l.word0);
    p.Count(static_cast<uint32_t>(l.languages.size()));
    p.Count(static_cast<uint32_t>(l.entries.size()));
    for (const auto& e : l.entries) p.String(OptStr(e));
    for (const WadLanguage& lang : l.languages) {
        if (lang.texts.size() != l.entries.size()) Fail("a language needs one text per entry");
        p.String(OptStr(lang.name));
        p.String(OptStr(lang.region));
        for (const auto& t : lang.texts) p.String(OptStr(t));
    }
    return AddChunk("LANG", std::move(p));
}

// SCPT: u32 count, count offsets of records {name, u32 code index with bit
// 31 for a constructor}; an empty slot has offset 0. Records follow the list.
uint32_t CWadWriter::AddScripts(const std::vector<WadScript>& scripts) {
    CWadPayload p;
    const uint32_t n = static_cast<uint32_t>(scripts.size());
    p.Count(n);
    uint32_t rec = 4 + 4 * n;
    for (const WadScript& s : scripts) {
        if (s.empty) {
            p.U32(0);
        } else {
            p.Offset(WadTarget::Self(rec));
            rec += 8;
        }
    }
    for (const WadScript& s : scripts) {
        if (s.empty) continue;
        p.String(Str(s.name));
        p.U32((s.codeIndex & 0x7FFFFFFFu) | (s.constructor ? 0x80000000u : 0));
    }
    return AddChunk("SCPT", std::move(p));
}

// GLOB: u32 count, then the code indexes of the global-script initialisers.
uint32_t CWadWriter::AddGlobalScripts(const std::vector<uint32_t>& codeIndexes) {
    CWadPayload p;
    p.Count(static_cast<uint32_t>(codeIndexes.size()));
    for (uint32_t c : codeIndexes) p.U32(c);
    return AddChunk("GLOB", std::move(p));
}

// PATH: u32 count, count offsets of path entries (0 for an empty slot). Each
// entry: 0 name, 4 kind, 8 closed, 12 precision, 16 point count, 20 the
// points (x, y, speed as f32).
uint32_t CWadWriter::AddPaths(const std::vector<WadPath>& paths) {
    CWadPayload p;
    const uint32_t n = static_cast<uint32_t>(paths.size());
    p.Count(n);
    uint32_t pos = 4 + 4 * n;
    for (const WadPath& path : paths) {
        if (path.empty) {
            p.U32(0);
            continue;
        }
        p.Offset(WadTarget::Self(pos));
        pos += 20 + 12 * static_cast<uint32_t>(path.points.size());
    }
    for (const WadPath& path : paths) {
        if (path.empty) continue;
        p.String(Str(path.name));
        p.U32(path.kind);
        p.U32(path.closed ? 1 : 0);
        p.U32(path.precision);
        p.Count(static_cast<uint32_t>(path.points.size()));
        for (const WadPathPoint& q : path.points) {
            p.F32(q.x);
            p.F32(q.y);
            p.F32(q.speed);
        }
    }
    if (p.Size() != pos) Fail("path layout out of step");
    return AddChunk("PATH", std::move(p));
}

uint32_t CWadWriter::AddParticleEmitters(const std::vector<WadParticleEmitter>& emitters) {
    CWadPayload p;
    const uint32_t n = static_cast<uint32_t>(emitters.size());
    p.U32(1);
    p.Count(n);
    uint32_t pos = 8 + 4 * n;
    for (const WadParticleEmitter& e : emitters) {
        if (e.empty) {
            p.U32(0);
            continue;
        }
        p.Offset(WadTarget::Self(pos));
        pos += 236;
    }
    for (const WadParticleEmitter& e : emitters) {
        if (e.empty) continue;
        p.String(OptStr(e.name));
        for (const uint32_t w : e.words) p.U32(w);
    }
    if (p.Size() != pos) Fail("particle emitter layout out of step");
    return AddChunk("PSEM", std::move(p));
}

uint32_t CWadWriter::AddParticleSystems(const std::vector<WadParticleSystem>& systems) {
    CWadPayload p;
    const uint32_t n = static_cast<uint32_t>(systems.size());
    p.U32(1);
    p.Count(n);
    uint32_t pos = 8 + 4 * n;
    for (const WadParticleSystem& s : systems) {
        if (s.empty) {
            p.U32(0);
            continue;
        }
        p.Offset(WadTarget::Self(pos));
        pos += 24 + 4 * static_cast<uint32_t>(s.emitters.size());
    }
    for (const WadParticleSystem& s : systems) {
        if (s.empty) continue;
        p.String(OptStr(s.name));
        p.I32(s.xorigin);
        p.I32(s.yorigin);
        p.I32(s.drawOrder);
        p.U32(s.globalSpace);
        p.Count(static_cast<uint32_t>(s.emitters.size()));
        for (const int32_t e : s.emitters) p.I32(e);
    }
    if (p.Size() != pos) Fail("particle system layout out of step");
    return AddChunk("PSYS", std::move(p));
}

uint32_t CWadWriter::AddEffectKinds(const std::vector<WadEffectKind>& kinds) {
    CWadPayload p;
    const auto n = static_cast<uint32_t>(kinds.size());
    p.U32(1);
    p.Count(n);
    uint32_t pos = 8 + 4 * n;
    for (const WadEffectKind& k : kinds) {
        if (k.empty) {
            p.U32(0);
            continue;
        }
        p.Offset(WadTarget::Self(pos));
        pos += 8;
    }
    for (const WadEffectKind& k : kinds) {
        if (k.empty) continue;
        p.String(OptStr(k.name));
        p.String(OptStr(k.info));
    }
    if (p.Size() != pos) Fail("effect kind layout out of step");
    return AddChunk("FEDS", std::move(p));
}

uint32_t CWadWriter::AddTags(const WadTags& tags) {
    CWadPayload p;
    p.U32(tags.version);
    p.Count(static_cast<uint32_t>(tags.tags.size()));
    for (const std::string& t : tags.tags) p.String(Str(t));
    const uint32_t n = static_cast<uint32_t>(tags.records.size());
    p.Count(n);
    uint32_t pos = p.Size() + 4 * n;
    for (const WadTagRecord& r : tags.records) {
        p.Offset(WadTarget::Self(pos));
        pos += 8 + 4 * static_cast<uint32_t>(r.tags.size());
    }
    for (const WadTagRecord& r : tags.records) {
        p.U32(r.key);
        p.Count(static_cast<uint32_t>(r.tags.size()));
        for (const std::string& t : r.tags) p.String(Str(t));
    }
    if (p.Size() != pos) Fail("tag record layout out of step");
    return AddChunk("TAGS", std::move(p));
}

// TMLN: u32 count, count offsets of timeline records (0 for an empty slot).
// Each timeline is one block: {string name, i32 moment count, moments as
// (i32 step, offset of the moment's handler record)}, then per moment a
// 12-byte handler record {i32 subtype 0, u32 action count 1, offset of its
// action} and a 36-byte action record, zero but for the i32 code index at 32.
uint32_t CWadWriter::AddTimelines(const std::vector<WadTimeline>& timelines) {
    constexpr uint32_t kHandler = 12, kAction = 36;
    CWadPayload p;
    const uint32_t n = static_cast<uint32_t>(timelines.size());
    p.Count(n);
    std::vector<uint32_t> at(n, 0);
    uint32_t pos = 4 + 4 * n;
    for (uint32_t i = 0; i < n; ++i) {
        if (timelines[i].empty) continue;
        at[i] = pos;
        pos += 8 + static_cast<uint32_t>(timelines[i].moments.size()) * (8 + kHandler + kAction);
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (timelines[i].empty) p.U32(0);
        else p.Offset(WadTarget::Self(at[i]));
    }
    for (uint32_t i = 0; i < n; ++i) {
        const WadTimeline& t = timelines[i];
        if (t.empty) continue;
        if (p.Size() != at[i]) Fail("timeline layout out of step");
        const uint32_t m = static_cast<uint32_t>(t.moments.size());
        const uint32_t handlers = at[i] + 8 + 8 * m;
        const uint32_t actions = handlers + kHandler * m;
        p.String(OptStr(t.name));
        p.Count(m);
        for (uint32_t j = 0; j < m; ++j) {
            p.I32(t.moments[j].step);
            p.Offset(WadTarget::Self(handlers + kHandler * j));
        }
        for (uint32_t j = 0; j < m; ++j) {
            p.I32(0);
            p.U32(1);
            p.Offset(WadTarget::Self(actions + kAction * j));
        }
        for (const WadTimelineMoment& moment : t.moments) {
            p.Zeros(32);
            p.I32(moment.code);
        }
    }
    return AddChunk("TMLN", std::move(p));
}

// OBJT: u32 count, count offsets of object records (0 for an empty slot).
// Each object is one block: its record {0 string name, 4 i32 sprite,
// 8 visible, 12 managed, 16 solid, 20 i32 depth, 24 persistent, 28 i32 parent,
// 32 i32 mask}; from version 6 the physics block {36 physics, 40 sensor,
// 44 i32 shape, 48 f32 density, 52 f32 restitution, 56 i32 group, 60 f32 linear
// damping, 64 f32 angular damping, 68 point count P; from version 9 72 f32
// friction, 76 awake, 80 kinematic} and P {f32 x, f32 y}; then the event
// table {u32 T, T offsets of handler lists}, each list {u32 count, offsets of
// handler records}, and per handler a 12-byte record {i32 subtype, u32 action
// count 1, offset of its action} and a 36-byte action, zero but for the i32
// code index at 32.
uint32_t CWadWriter::AddObjects(const std::vector<WadObject>& objects) {
    constexpr uint32_t kHandler = 12, kAction = 36;
    const bool physics = m_version >= 6, extra = m_version >= 9;
    const uint32_t recordSize = extra ? 84 : physics ? 72 : 36;
    auto typesOf = [](const WadObject& o) {
        uint32_t t = o.eventTypes;
        for (const WadObjectEvent& e : o.events)
            if (e.type >= 0 && static_cast<uint32_t>(e.type) >= t) t = static_cast<uint32_t>(e.type) + 1;
        return t;
    };
    CWadPayload p;
    const uint32_t n = static_cast<uint32_t>(objects.size());
    p.Count(n);
    std::vector<uint32_t> at(n, 0);
    uint32_t pos = 4 + 4 * n;
    for (uint32_t i = 0; i < n; ++i) {
        const WadObject& o = objects[i];
        if (o.empty) continue;
        at[i] = pos;
        const uint32_t types = typesOf(o);
        pos += recordSize + (physics ? 8 * static_cast<uint32_t>(o.points.size()) : 0) + 4 + 4 * types + 4 * types +
               static_cast<uint32_t>(o.events.size()) * (4 + kHandler + kAction);
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (objects[i].empty) p.U32(0);
        else p.Offset(WadTarget::Self(at[i]));
    }
    for (uint32_t i = 0; i < n; ++i) {
        const WadObject& o = objects[i];
        if (o.empty) continue;
        if (p.Size() != at[i]) Fail("object layout out of step");
        p.String(OptStr(o.name));
        p.I32(o.sprite);
        p.U32(o.visible ? 1 : 0);
        p.U32(o.managed ? 1 : 0);
        p.U32(o.solid ? 1 : 0);
        p.I32(o.depth);
        p.U32(o.persistent ? 1 : 0);
        p.I32(o.parent);
        p.I32(o.mask);
        if (physics) {
            p.U32(o.physics ? 1 : 0);
            p.U32(o.sensor ? 1 : 0);
            p.I32(o.shape);
            p.F32(o.density);
            p.F32(o.restitution);
            p.I32(o.group);
            p.F32(o.linearDamping);
            p.F32(o.angularDamping);
            p.Count(static_cast<uint32_t>(o.points.size()));
            if (extra) {
                p.F32(o.friction);
                p.U32(o.awake ? 1 : 0);
                p.U32(o.kinematic ? 1 : 0);
            }
            for (const WadShapePoint& q : o.points) {
                p.F32(q.x);
                p.F32(q.y);
            }
        }
        // Handlers of each type in the order given: lists, then records, then actions.
        const uint32_t types = typesOf(o);
        std::vector<std::vector<size_t>> byType(types);
        for (size_t e = 0; e < o.events.size(); ++e)
            if (o.events[e].type >= 0) byType[static_cast<uint32_t>(o.events[e].type)].push_back(e);
        const uint32_t lists = p.Size() + 4 + 4 * types;
        std::vector<uint32_t> listAt(types);
        uint32_t q = lists;
        for (uint32_t t = 0; t < types; ++t) {
            listAt[t] = q;
            q += 4 + 4 * static_cast<uint32_t>(byType[t].size());
        }
        const uint32_t handlers = q;
        const uint32_t actions = handlers + kHandler * static_cast<uint32_t>(o.events.size());
        p.Count(types);
        for (uint32_t t = 0; t < types; ++t) p.Offset(WadTarget::Self(listAt[t]));
        std::vector<size_t> order;  // handler records in list order
        for (uint32_t t = 0; t < types; ++t) {
            p.Count(static_cast<uint32_t>(byType[t].size()));
            for (size_t e : byType[t]) {
                p.Offset(WadTarget::Self(handlers + kHandler * static_cast<uint32_t>(order.size())));
                order.push_back(e);
            }
        }
        if (order.size() != o.events.size()) Fail("an object event has a negative type");
        for (size_t k = 0; k < order.size(); ++k) {
            p.I32(o.events[order[k]].subtype);
            p.U32(1);
            p.Offset(WadTarget::Self(actions + kAction * static_cast<uint32_t>(k)));
        }
        for (size_t e : order) {
            p.Zeros(32);
            p.I32(o.events[e].code);
        }
    }
    if (p.Size() != pos) Fail("object layout out of step");
    return AddChunk("OBJT", std::move(p));
}

// ROOM: u32 count, count offsets of room records (0 for an empty slot). Each
// room is written as one block: its 100-byte record (0 name, 4 caption,
// 8 width, 12 height, 16 speed, 20 persistent, 24 two zero words, 32 creation
// code, 36 u16 flags, 38 i16 version, 40 backgrounds list, 44 views list,
// 48 instances list, 52 tiles list, 56 creation order, 60 physics flag,
// 64 four zero words, 80 gravity x, 84 gravity y, 88 pixels to metres,
// 92 layers list, 96 sequences list), then the views list and its 56-byte
// records, the instances list and its 48-byte records, the creation order
// {count, ids}, the two legacy lists, the layers list and the sequences
// list {count, sequence indices}. Every list is written whatever the version; the version decides
// what the runner reads.
uint32_t CWadWriter::AddRooms(const std::vector<WadRoom>& given) {
    const std::vector<WadRoom> rooms = WadRooms_WithFreshIds(given);
    CWadPayload p;
    const uint32_t n = static_cast<uint32_t>(rooms.size());
    p.Count(n);
    std::vector<uint32_t> at(n, 0);
    uint32_t pos = 4 + 4 * n;
    for (uint32_t i = 0; i < n; ++i) {
        const WadRoom& r = rooms[i];
        if (r.empty) continue;
        at[i] = pos;
        const uint32_t v = static_cast<uint32_t>(r.views.size());
        const uint32_t k = static_cast<uint32_t>(r.instances.size());
        pos += 100 + (4 + 4 * v) + 56 * v + (4 + 4 * k) + 48 * k + 4 + 4 * static_cast<uint32_t>(r.creationOrder.size()) +
               (4 + 4 * r.legacyBackgrounds) + (4 + 4 * r.legacyTiles) + RoomLayersSize(r) + 4 +
               4 * static_cast<uint32_t>(r.sequences.size());
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (rooms[i].empty) p.U32(0);
        else p.Offset(WadTarget::Self(at[i]));
    }
    for (uint32_t i = 0; i < n; ++i) {
        const WadRoom& r = rooms[i];
        if (r.empty) continue;
        const uint32_t base = at[i];
        if (p.Size() != base) Fail("room layout out of step");
        const uint32_t v = static_cast<uint32_t>(r.views.size());
        const uint32_t k = static_cast<uint32_t>(r.instances.size());
        const uint32_t views = base + 100;
        const uint32_t viewRecords = views + 4 + 4 * v;
        const uint32_t instances = viewRecords + 56 * v;
        const uint32_t instanceRecords = instances + 4 + 4 * k;
        const uint32_t order = instanceRecords + 48 * k;
        const uint32_t backgrounds = order + 4 + 4 * static_cast<uint32_t>(r.creationOrder.size());
        const uint32_t tiles = backgrounds + 4 + 4 * r.legacyBackgrounds;
        const uint32_t layers = tiles + 4 + 4 * r.legacyTiles;
        const uint32_t sequences = layers + RoomLayersSize(r);

        p.String(Str(r.name));
        p.String(OptStr(r.caption));
        p.I32(r.width);
        p.I32(r.height);
        p.I32(r.speed);
        p.U32(r.persistent ? 1 : 0);
        p.Zeros(8);
        p.I32(r.creationCode);
        p.U16(r.flags);
        p.U16(static_cast<uint16_t>(r.version));
        p.Offset(WadTarget::Self(backgrounds));
        p.Offset(WadTarget::Self(views));
        p.Offset(WadTarget::Self(instances));
        p.Offset(WadTarget::Self(tiles));
        p.Offset(WadTarget::Self(order));
        p.U32(r.physics ? 1 : 0);
        p.Zeros(16);
        p.F32(r.gravityX);
        p.F32(r.gravityY);
        p.F32(r.pixelsToMetres);
        p.Offset(WadTarget::Self(layers));
        p.Offset(WadTarget::Self(sequences));

        p.Count(v);
        for (uint32_t j = 0; j < v; ++j) {
            if (r.views[j]) p.Offset(WadTarget::Self(viewRecords + 56 * j));
            else p.U32(0);
        }
        for (const auto& view : r.views) {
            const WadRoomView w = view.value_or(WadRoomView{});
            p.U32(w.visible ? 1 : 0);
            for (int32_t x : {w.viewX, w.viewY, w.viewWidth, w.viewHeight, w.portX, w.portY, w.portWidth, w.portHeight,
                              w.hBorder, w.vBorder, w.hSpeed, w.vSpeed, w.followObject})
                p.I32(x);
        }
        p.Count(k);
        for (uint32_t j = 0; j < k; ++j) p.Offset(WadTarget::Self(instanceRecords + 48 * j));
        for (const WadRoomInstance& o : r.instances) {
            p.I32(o.x);
            p.I32(o.y);
            p.I32(o.object);
            p.I32(o.id.value_or(0));
            p.I32(o.creationCode);
            p.F32(o.scaleX);
            p.F32(o.scaleY);
            p.F32(o.imageSpeed);
            p.I32(o.imageIndex);
            p.U32(o.colour);
            p.F32(o.angle);
            p.I32(o.preCreateCode);
        }
        p.Count(static_cast<uint32_t>(r.creationOrder.size()));
        for (int32_t id : r.creationOrder) p.I32(id);
        p.Count(r.legacyBackgrounds);
        for (uint32_t j = 0; j < r.legacyBackgrounds; ++j) p.Offset(WadTarget::Self(base));
        p.Count(r.legacyTiles);
        for (uint32_t j = 0; j < r.legacyTiles; ++j) p.Offset(WadTarget::Self(base));
        WriteRoomLayers(p, r, layers);
        p.Count(static_cast<uint32_t>(r.sequences.size()));
        for (int32_t q : r.sequences) p.I32(q);
    }
    return AddChunk("ROOM", std::move(p));
}

// Side file DBGI: u32 g, g line-table numbers (one per code index), u32 t,
// t offsets of line tables {u32 w, w words = w / 2 {offset, position}}.
// A code index without a table gets number 0xFFFFFFFF (outside 0..t-1).
uint32_t CWadWriter::AddDebugLineTables(const std::vector<std::optional<std::vector<WadLineEntry>>>& perCode) {
    CWadPayload p;
    const uint32_t g = static_cast<uint32_t>(perCode.size());
    uint32_t t = 0;
    for (const auto& table : perCode) t += table ? 1 : 0;
    p.Count(g);
    uint32_t k = 0;
    for (const auto& table : perCode) p.U32(table ? k++ : 0xFFFFFFFFu);
    p.Count(t);
    uint32_t rec = p.Size() + 4 * t;
    for (const auto& table : perCode) {
        if (!table) continue;
        p.Offset(WadTarget::Self(rec));
        rec += 4 + 8 * static_cast<uint32_t>(table->size());
    }
    for (const auto& table : perCode) {
        if (!table) continue;
        p.Count(2 * static_cast<uint32_t>(table->size()));
        for (const WadLineEntry& e : *table) {
            p.U32(e.bytecodeOffset);
            p.U32(e.sourcePosition);
        }
    }
    return AddChunk("DBGI", std::move(p));
}

// Side file SCPT: u32 count, then per code index an offset of a u32 holding
// the offset of its source text. A code index without source points at a
// shared zero word, so no reader follows a chain to offset 0 of the file.
uint32_t CWadWriter::AddDebugSources(const std::vector<std::optional<std::string>>& perCode) {
    CWadPayload p;
    const uint32_t n = static_cast<uint32_t>(perCode.size());
    p.Count(n);
    const uint32_t words = 4 + 4 * n;
    const uint32_t zero = words + 4 * n;
    uint32_t text = zero + 4;
    std::vector<uint32_t> textPos(n);
    for (uint32_t i = 0; i < n; ++i) {
        if (!perCode[i]) continue;
        textPos[i] = text;
        text += static_cast<uint32_t>(perCode[i]->size()) + 1;
    }
    for (uint32_t i = 0; i < n; ++i) p.Offset(WadTarget::Self(perCode[i] ? words + 4 * i : zero));
    for (uint32_t i = 0; i < n; ++i) {
        if (perCode[i]) p.Offset(WadTarget::Self(textPos[i]), 0, EWadField::StringRef);
        else p.U32(0);
    }
    p.U32(0);
    for (const auto& s : perCode)
        if (s) p.Text(*s);
    return AddChunk("SCPT", std::move(p));
}

// Side file INST: u32 count, count offsets of u32s holding the offsets of
// zero-terminated names.
uint32_t CWadWriter::AddDebugInstanceNames(const std::vector<std::string>& names) {
    CWadPayload p;
    const uint32_t n = static_cast<uint32_t>(names.size());
    p.Count(n);
    const uint32_t words = 4 + 4 * n;
    for (uint32_t i = 0; i < n; ++i) p.Offset(WadTarget::Self(words + 4 * i));
    uint32_t text = words + 4 * n;
    for (const std::string& s : names) {
        p.Offset(WadTarget::Self(text), 0, EWadField::StringRef);
        text += static_cast<uint32_t>(s.size()) + 1;
    }
    for (const std::string& s : names) p.Text(s);
    return AddChunk("INST", std::move(p));
}
