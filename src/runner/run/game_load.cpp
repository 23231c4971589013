// Loading the game from the data file: its two passes over the chunks, each
// chunk handed to its owner, and the binding of the compiled code.
//
// Every pass starts by checking the whole container (Wad_CheckContainer): the
// form size, each chunk header and each length inside the image. The walks
// then go over that checked list, so nothing a loader patches can change
// where the next chunk is. Loaders check their own counts, offsets and
// strings against their payload or the image before they use them.
#include "runner/run/particle_wiring.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/run/sequence_wiring.h"
#include "runner/run/game_load.h"
#include "runner/ui/ui_layer.h"

#include "runner/audio/audio_interface.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/time/timing.h"
#include "runner/base/asset_tags.h"
#include "runner/base/console.h"
#include "runner/base/memory.h"
#include "runner/base/support.h"
#include "runner/code/builtins.h"
#include "runner/code/code.h"
#include "runner/code/global_vars.h"
#include "runner/code/error.h"
#include "runner/code/link_table.h"
#include "runner/code/scripts.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/core/targets.h"
#include "runner/core/variables.h"
#include "runner/data/command_line.h"
#include "runner/data/game_header.h"
#include "runner/data/language.h"
#include "runner/data/wad.h"
#include "runner/ext/dll_call.h"
#include "runner/ext/extension_chunk.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/font.h"
#include "runner/draw/font_sdf.h"
#include "runner/draw/text.h"
#include "runner/gfx/camera.h"
#include "runner/gfx/shader.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture_group.h"
#include "runner/gfx/texture_load_manager.h"
#include "runner/gfx/texture_page.h"
#include "runner/room/background.h"
#include "runner/room/room.h"
#include "runner/run/builtin_vars_global.h"
#include "runner/run/main_entry.h"
#include "runner/sprite/sprite.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"
#include "runner/world/path.h"
#include "runner/world/timeline.h"

namespace {

constexpr uint32_t kGEN7 = Wad_MakeTag("GEN7");
constexpr uint32_t kGEN8 = Wad_MakeTag("GEN8");
constexpr uint32_t kGENL = Wad_MakeTag("GENL");
constexpr uint32_t kSTRG = Wad_MakeTag("STRG");
constexpr uint32_t kCODE = Wad_MakeTag("CODE");
constexpr uint32_t kVARI = Wad_MakeTag("VARI");
constexpr uint32_t kFUNC = Wad_MakeTag("FUNC");
constexpr uint32_t kEXTN = Wad_MakeTag("EXTN");

WadLoadSteps g_steps = {};

// The payload of the CODE chunk, and inside it the bytecode of its entries
// (sorted, overlapping ranges merged): the only bytes the occurrence chains
// and the old-format opcode pass may rewrite.
struct CodeRegion {
    uint32_t begin = 0;
    uint32_t end = 0;
    bool present = false;
};
CodeRegion g_codeRegion;
struct ByteRange {
    uint32_t begin, end;  // file offsets, end exclusive
};
std::vector<ByteRange> g_bytecode;
// For each 4 KiB block of the CODE payload, the first range of g_bytecode
// that ends past the block's start (one more entry closes the last block): a
// range lookup searches only the ranges of its block.
constexpr uint32_t kBlockShift = 12;
uint32_t g_blockBase = 0;
std::vector<uint32_t> g_blockRange;

void IndexBytecode(uint32_t begin, uint32_t end) {
    g_blockBase = begin;
    const uint32_t blocks = ((end - begin) >> kBlockShift) + 1;
    g_blockRange.assign(blocks + 1, 0);
    size_t r = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint64_t at = uint64_t(begin) + (uint64_t(b) << kBlockShift);
        while (r < g_bytecode.size() && g_bytecode[r].end <= at) ++r;
        g_blockRange[b] = uint32_t(r);
    }
    g_blockRange[blocks] = uint32_t(g_bytecode.size());
}

// Whether [begin, end) lies inside one entry's bytecode, for a chain walk:
// consecutive occurrences mostly lie in the same entry's bytecode, so the
// range of the last hit is tried before the search.
class CBytecodeCursor {
public:
    bool Contains(uint64_t begin, uint64_t end) {
        if (begin >= m_begin && end <= m_end) return true;
        if (g_bytecode.empty() || begin < g_blockBase) return false;
        const uint64_t block = (begin - g_blockBase) >> kBlockShift;
        if (block + 1 >= g_blockRange.size()) return false;
        // The range holding begin, if any, is the last one starting at or
        // before it; it ends past the block's start, and no range after the
        // next block's first can start at or before begin.
        const auto first = g_bytecode.begin() + g_blockRange[block];
        const auto last = g_bytecode.begin() + std::min<size_t>(g_blockRange[block + 1] + 1, g_bytecode.size());
        auto it = std::upper_bound(first, last, begin, [](uint64_t at, const ByteRange& r) { return at < r.begin; });
        if (it == first) return false;
        --it;
        if (begin < it->begin || end > it->end) return false;
        m_begin = it->begin;
        m_end = it->end;
        return true;
    }

private:
    uint64_t m_begin = 1;  // empty until the first hit
    uint64_t m_end = 0;
};

void FreeCodeRecords() {
    if (g_Wad.codeRecords) KV_FREE(g_Wad.codeRecords);
    g_Wad.codeRecords = nullptr;
    g_Wad.codeRecordCount = 0;
    g_bytecode.clear();
    g_bytecode.shrink_to_fit();
    g_blockRange.clear();
    g_blockRange.shrink_to_fit();
}


// The last CODE chunk is the one the game uses.
const WadChunkPos* FindCodeRegion(const std::vector<WadChunkPos>& chunks) {
    g_codeRegion = {};
    const WadChunkPos* code = nullptr;
    for (const WadChunkPos& c : chunks)
        if (c.tag == kCODE) code = &c;
    if (code) g_codeRegion = {code->payload, code->payload + code->length, true};
    return code;
}

// The first header's version decides the formats of CODE, VARI and FUNC for
// the whole load, also for chunks before it: the checks of the first pass and
// the uses of the second must read one layout.
void PeekVersion(const std::vector<WadChunkPos>& chunks) {
    g_Wad.bytecodeVersion = 0;
    g_Wad.newReferenceFormat = false;
    for (const WadChunkPos& c : chunks) {
        if ((c.tag == kGEN8 || c.tag == kGEN7 || c.tag == kGENL) && c.length >= 2) {
            g_Wad.bytecodeVersion = g_Wad.image[c.payload + 1];
            g_Wad.newReferenceFormat = g_Wad.bytecodeVersion >= 15;
            return;
        }
    }
}


// A u32 list {count, values} filling at most the payload.
bool ReadList(const char* tag, const WadPayload& p, uint32_t* count) {
    if (!p.Has(0, 4)) return Wad_Fail("%s chunk too short for its count", tag);
    *count = p.U32(0);
    if (!p.Has(4, 4ull * *count))
        return Wad_Fail("%s chunk: a list of %u entries does not fit its %u bytes", tag, *count, p.length);
    return true;
}

// ---- occurrence chains

// Marks occurrences of one chunk's chains; a second visit is a loop (or two
// references sharing one word), which would patch a patched word again.
class CVisited {
public:
    explicit CVisited(uint32_t bytes) : m_bits((bytes + 7) / 8, 0) {}
    // False when the offset (inside the region) was visited before.
    bool Visit(uint32_t at) {
        uint8_t& b = m_bits[at >> 3];
        const uint8_t bit = static_cast<uint8_t>(1u << (at & 7));
        if (b & bit) return false;
        b |= bit;
        return true;
    }
    bool Visited(uint64_t at) const { return at / 8 < m_bits.size() && (m_bits[at >> 3] >> (at & 7)) & 1; }
    void Forget(uint32_t at) { m_bits[at >> 3] &= static_cast<uint8_t>(~(1u << (at & 7))); }

private:
    std::vector<uint8_t> m_bits;
};

// Walks a VARI chain: each occurrence is an instruction whose next word holds,
// in its low `bits` bits (signed), the distance to the next occurrence; the
// low 27 bits of that word become the id.
bool PatchVariableChain(const char* name, uint32_t count, uint32_t first, int bits, int32_t id, CVisited& seen) {
    if (count == 0) return true;
    const CodeRegion r = g_codeRegion;
    if (!r.present || count > r.end - r.begin)
        return Wad_Fail("Error on load\nThe references of variable %s leave the code\n", name);
    int64_t occ = first;
    const uint32_t mask = (1u << bits) - 1;
    CBytecodeCursor code;
    for (uint32_t k = 0; k < count; ++k) {
        if (occ < 0 || !code.Contains(static_cast<uint64_t>(occ), static_cast<uint64_t>(occ) + 8))
            return Wad_Fail("Error on load\nThe references of variable %s leave the code\n", name);
        if (!seen.Visit(static_cast<uint32_t>(occ - r.begin)))
            return Wad_Fail("Error on load\nThe references of variable %s loop\n", name);
        uint8_t* word = g_Wad.image + occ + 4;
        const uint32_t w = Wad_Get32(word);
        int64_t d = w & mask;
        if (d & (int64_t(1) << (bits - 1))) d -= int64_t(1) << bits;
        Wad_Put32(word, (w & ~0x7FFFFFFu) | (static_cast<uint32_t>(id) & 0x7FFFFFFu));
        occ += d;
    }
    return true;
}

// Walks a FUNC chain. New format: the occurrence is the call's argument word
// itself; old format: the instruction, with the word after it. The word's
// old value is the distance to the next occurrence (modulo 2^32).
bool PatchFunctionChain(const char* name, uint32_t count, uint32_t first, bool modern, int32_t id, CVisited& seen) {
    if (count == 0) return true;
    const CodeRegion r = g_codeRegion;
    if (!r.present || count > r.end - r.begin)
        return Wad_Fail("Error on load\nThe references of function %s leave the code\n", name);
    uint32_t occ = first;
    CBytecodeCursor code;
    for (uint32_t k = 0; k < count; ++k) {
        // New format: the instruction word before the argument is read too.
        const uint64_t lo = modern ? uint64_t(occ) - 4 : occ;
        const uint64_t wordAt = modern ? occ : uint64_t(occ) + 4;
        if (occ < 4 || !code.Contains(lo, wordAt + 4))
            return Wad_Fail("Error on load\nThe references of function %s leave the code\n", name);
        if (!seen.Visit(occ - r.begin))
            return Wad_Fail("Error on load\nThe references of function %s loop\n", name);
        uint8_t* word = g_Wad.image + wordAt;
        const uint32_t w = Wad_Get32(word);
        uint32_t value = static_cast<uint32_t>(id);
        if (modern && Wad_Get16(word - 4) == 0xFFF5) value |= 0x05000000u;
        Wad_Put32(word, value);
        occ += w;
    }
    return true;
}

// The chains of a chunk walked together, swept through the bytecode in
// address order: each chain waits in the bucket of the 4 KiB block its next
// occurrence lies in, and the blocks are taken in turn, so the image is read
// once from start to end instead of one cache miss (and TLB miss) per step.
// The result is the one-after-the-other walk's: a first sweep only reads and
// checks; when it meets any failure, or anything whose outcome could depend
// on the order of the steps (an occurrence off a word boundary, a call whose
// instruction word is another call's argument), the marks it made are taken
// back and the chains are walked one after the other, which raises the
// failure the order gives. Otherwise a second sweep, the same steps in the
// same order, patches.
struct Chain {
    const char* name;
    uint32_t count, first;
    int32_t id;
};

class CChainRun {
public:
    // Variables: the distance in the low `bits` bits of the word after the
    // instruction; functions: the word itself is the distance.
    CChainRun(bool variables, int bits, bool modern, CVisited& seen)
        : m_variables(variables), m_bits(bits), m_modern(modern), m_seen(seen) {}
    // Queues a chain (walked by Flush).
    bool Add(const Chain& c) {
        m_chains.push_back(c);
        return true;
    }
    // Walks the queued chains; false once a walk failed (the failure raised).
    bool Flush() {
        const bool ok = m_chains.empty() || Together() || OneByOne();
        m_chains.clear();
        return ok;
    }

private:
    static constexpr uint32_t kBucketShift = 12;
    static constexpr uint32_t kFetchBlocks = 2;
    struct Cursor {
        int64_t occ;
        uint32_t left;
        int32_t id;
        int32_t link;  // the next cursor in the same bucket, -1 for none
    };

    bool OneByOne() {
        for (const Chain& c : m_chains) {
            const bool ok = m_variables ? PatchVariableChain(c.name, c.count, c.first, m_bits, c.id, m_seen)
                                        : PatchFunctionChain(c.name, c.count, c.first, m_modern, c.id, m_seen);
            if (!ok) return false;
        }
        return true;
    }

    // The word an occurrence's step reads and rewrites.
    uint64_t WordAt(int64_t occ) const { return m_variables || !m_modern ? uint64_t(occ) + 4 : uint64_t(occ); }

    // The occurrence after `occ` whose word held `w`.
    int64_t Next(int64_t occ, uint32_t w) const {
        if (!m_variables) return int64_t(uint32_t(uint32_t(occ) + w));
        int64_t d = w & ((1u << m_bits) - 1);
        if (d & (int64_t(1) << (m_bits - 1))) d -= int64_t(1) << m_bits;
        return occ + d;
    }

    // Every step of every chain, in sweep order: step(cursor) answers false to
    // stop. False when stopped.
    template <typename Step>
    bool Sweep(Step step) {
        const CodeRegion r = g_codeRegion;
        const uint32_t buckets = ((r.end - r.begin) >> kBucketShift) + 1;
        m_heads.assign(buckets, -1);
        m_cursors.clear();
        // An occurrence outside the region goes in the first bucket (its step fails).
        auto bucketOf = [&](int64_t occ) -> uint32_t {
            return occ >= int64_t(r.begin) && occ < int64_t(r.end) ? uint32_t(uint64_t(occ - r.begin) >> kBucketShift)
                                                                   : 0;
        };
        for (const Chain& c : m_chains) {
            if (c.count == 0) continue;
            const uint32_t b = bucketOf(c.first);
            m_cursors.push_back({int64_t(c.first), c.count, c.id, m_heads[b]});
            m_heads[b] = int32_t(m_cursors.size() - 1);
        }
        // The steps inside a block come in no order the processor can foresee
        // (a miss each, 400 000 of them in a large game): while a block is
        // walked, each step asks for one line of the next two blocks.
        const uint8_t* image = g_Wad.image + r.begin;
        const uint64_t span = r.end - r.begin;
        uint64_t fetch = 0;
        for (uint32_t b = 0; b < buckets; ++b) {
            fetch = std::max<uint64_t>(fetch, uint64_t(b + 1) << kBucketShift);
            const uint64_t fetchEnd = std::min<uint64_t>(span, uint64_t(b + 1 + kFetchBlocks) << kBucketShift);
            while (m_heads[b] >= 0) {
                const int32_t at = m_heads[b];
                Cursor& cur = m_cursors[size_t(at)];
                m_heads[b] = cur.link;
                // Steps stay with this chain while it does not move to a later block.
                for (;;) {
                    if (fetch < fetchEnd) {
                        __builtin_prefetch(image + fetch, 1);
                        fetch += 64;
                    }
                    if (!step(cur)) return false;
                    if (--cur.left == 0) break;
                    const uint32_t nb = bucketOf(cur.occ);
                    if (nb > b) {
                        cur.link = m_heads[nb];
                        m_heads[nb] = at;
                        break;
                    }
                }
            }
        }
        return true;
    }

    bool Together() {
        const CodeRegion r = g_codeRegion;
        if (!r.present) return false;
        for (const Chain& c : m_chains)
            if (c.count > r.end - r.begin) return false;
        const uint8_t* image = g_Wad.image;
        // First sweep: the checks and the marks, nothing written.
        CBytecodeCursor code;
        uint64_t marked = 0;
        const bool ok = Sweep([&](Cursor& cur) {
            const int64_t occ = cur.occ;
            const uint64_t wordAt = WordAt(occ);
            bool fine;
            if (m_variables) {
                fine = occ >= 0 && (occ & 3) == 0 && code.Contains(uint64_t(occ), uint64_t(occ) + 8);
            } else {
                const uint64_t lo = m_modern ? uint64_t(occ) - 4 : uint64_t(occ);
                fine = occ >= 4 && (occ & 3) == 0 && code.Contains(lo, wordAt + 4);
                // A call whose instruction word another call's argument
                // patches reads what the order of the walks decides.
                if (fine && m_modern)
                    fine = !m_seen.Visited(uint64_t(occ) - 4 - r.begin) && !m_seen.Visited(uint64_t(occ) + 4 - r.begin);
            }
            if (!fine || !m_seen.Visit(uint32_t(occ - r.begin))) return false;
            ++marked;
            cur.occ = Next(occ, Wad_Get32(image + wordAt));
            return true;
        });
        if (!ok) {
            // The same steps again up to where the sweep stopped: each marked once.
            Sweep([&](Cursor& cur) {
                if (marked == 0) return false;
                --marked;
                m_seen.Forget(uint32_t(cur.occ - r.begin));
                cur.occ = Next(cur.occ, Wad_Get32(image + WordAt(cur.occ)));
                return true;
            });
            return false;
        }
        // Second sweep: the same steps, now patching.
        uint8_t* out = g_Wad.image;
        Sweep([&](Cursor& cur) {
            uint8_t* word = out + WordAt(cur.occ);
            const uint32_t w = Wad_Get32(word);
            if (m_variables) {
                Wad_Put32(word, (w & ~0x7FFFFFFu) | (uint32_t(cur.id) & 0x7FFFFFFu));
            } else {
                uint32_t value = uint32_t(cur.id);
                if (m_modern && Wad_Get16(word - 4) == 0xFFF5) value |= 0x05000000u;
                Wad_Put32(word, value);
            }
            cur.occ = Next(cur.occ, w);
            return true;
        });
        return true;
    }

    bool m_variables;
    int m_bits;
    bool m_modern;
    CVisited& m_seen;
    std::vector<Chain> m_chains;
    std::vector<Cursor> m_cursors;
    std::vector<int32_t> m_heads;
};

// ---- first pass

bool LoadStrings(const WadPayload& p) {
    StartupConsole->Output("ID_STRG\n");
    uint32_t n = 0;
    if (!ReadList("STRG", p, &n)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = p.U32(4 + 4 * i);
        if (at > g_Wad.size || g_Wad.size - at < 5)
            return Wad_Fail("STRG chunk: string %u at offset %d lies outside the data file", i, int32_t(at));
        const uint32_t length = Wad_Get32(g_Wad.image + at);
        if (length > g_Wad.size - at - 5 || g_Wad.image[at + 4 + length] != 0)
            return Wad_Fail("STRG chunk: string %u of %u bytes does not end inside the data file", i, length);
    }
    g_Wad.stringList = p.data + 4;
    g_Wad.stringCount = n;
    return true;
}

// The entry records: checked (name, bytecode inside the chunk) and copied,
// with the ranges of their bytecode, before anything patches the image.
bool LoadCodeList(const WadChunkPos& chunk) {
    FreeCodeRecords();
    const WadPayload p{g_Wad.image + chunk.payload, chunk.length};
    uint32_t n = 0;
    if (!ReadList("CODE", p, &n)) return false;
    const bool modern = g_Wad.newReferenceFormat;
    const uint32_t recordSize = modern ? 20 : 8;
    WadCodeRecord* records = n ? static_cast<WadCodeRecord*>(KV_ALLOC(uint64_t(n) * sizeof(WadCodeRecord), true)) : nullptr;
    g_Wad.codeRecords = records;  // counted only once every entry is checked
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = p.U32(4 + 4 * i);
        if (at > g_Wad.size || g_Wad.size - at < recordSize)
            return Wad_Fail("CODE chunk: entry %u at offset %d lies outside the data file", i, int32_t(at));
        const uint8_t* rec = g_Wad.image + at;
        WadCodeRecord& r = records[i];
        if (!Wad_String(Wad_Get32(rec), &r.name)) return Wad_Fail("CODE chunk: entry %u has a bad name offset", i);
        r.length = Wad_Get32(rec + 4);
        const int64_t code = modern ? int64_t(at) + 12 + static_cast<int32_t>(Wad_Get32(rec + 12)) : int64_t(at) + 8;
        if (r.length > 0x7FFFFFFFu || code < chunk.payload || code + r.length > int64_t(chunk.payload) + chunk.length)
            return Wad_Fail("CODE chunk: the bytecode of entry %u lies outside the chunk", i);
        r.code = g_Wad.image + code;
        if (modern) {
            r.locals = Wad_Get16(rec + 8);
            r.argField = Wad_Get16(rec + 10);
            r.start = Wad_Get32(rec + 16);
            if (r.start > r.length) return Wad_Fail("CODE chunk: entry %u starts past its bytecode", i);
        }
        if (r.length) g_bytecode.push_back({static_cast<uint32_t>(code), static_cast<uint32_t>(code + r.length)});
    }
    // Entries may share bytecode (a script and the functions inside it).
    std::sort(g_bytecode.begin(), g_bytecode.end(), [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    size_t merged = 0;
    for (const ByteRange& r : g_bytecode) {
        if (merged && r.begin <= g_bytecode[merged - 1].end)
            g_bytecode[merged - 1].end = std::max(g_bytecode[merged - 1].end, r.end);
        else
            g_bytecode[merged++] = r;
    }
    g_bytecode.resize(merged);
    IndexBytecode(chunk.payload, chunk.payload + chunk.length);
    g_Wad.codeRecordCount = n;
    return true;
}

bool LoadVariables(const WadPayload& p) {
    if (p.length < 32) {
        Variable_InitTables(0, 0, 0);
        return true;
    }
    CVisited seen(g_codeRegion.end - g_codeRegion.begin);
    if (g_Wad.newReferenceFormat) {
        const uint32_t globals = p.U32(0);
        uint32_t instances = p.U32(4);
        if (instances == 0) instances = 2;
        // Variable ids are 27-bit: no game has more variables than that.
        constexpr uint32_t kMaxVariables = VARIABLE_USER_LIMIT - VARIABLE_USER_BASE;
        if (globals > kMaxVariables || instances > kMaxVariables || p.U32(8) > kMaxVariables)
            return Wad_Fail("VARI chunk: variable counts %u, %u, %u out of range", globals, instances, p.U32(8));
        const uint32_t records = (p.length - 12 + 19) / 20;
        g_Wad.variGlobalCount = static_cast<int32_t>(globals);
        g_Wad.variInstanceCount = static_cast<int32_t>(instances);
        Variable_InitTables(g_Wad.variGlobalCount, static_cast<int32_t>(records), static_cast<int32_t>(p.U32(8)));
        CChainRun run(true, 28, true, seen);
        for (uint32_t at = 12; p.Has(at, 20); at += 20) {
            const uint32_t nameAt = p.U32(at);
            if (nameAt == 0) break;
            const char* name = nullptr;
            if (!Wad_String(nameAt, &name))
                return run.Flush() && Wad_Fail("VARI chunk: a name lies outside the data file");
            const int32_t kind = p.I32(at + 4);
            const int32_t field = p.I32(at + 8);
            const int32_t id = Variable_FindOrAddSlot(name, field == TARGET_BUILTIN ? TARGET_BUILTIN : kind, field);
            if (id < 0) return run.Flush() && Wad_Fail("Error on load\nUnable to find variable %s\n", name);
            if (!run.Add({name, p.U32(at + 12), p.U32(at + 16), id})) return false;
        }
        return run.Flush();
    }
    CChainRun run(true, 29, false, seen);
    for (uint32_t at = 0; p.Has(at, 12); at += 12) {
        const char* name = nullptr;
        if (!Wad_String(p.U32(at), &name)) return run.Flush() && Wad_Fail("VARI chunk: a name lies outside the data file");
        const int32_t id = Variable_FindCompiledId(name);
        if (id < 0) return run.Flush() && Wad_Fail("Error on load\nUnable to find variable %s\n", name ? name : "");
        if (!run.Add({name, p.U32(at + 4), p.U32(at + 8), id})) return false;
    }
    return run.Flush();
}

// ---- second pass

// The code entry whose bytecode holds the instruction at file offset `at`,
// and the instruction's offset in that bytecode; null when none does. Of the
// entries sharing a blob, the one starting last at or before the instruction.
const WadCodeRecord* CodeEntryAt(uint32_t at, int32_t* offset) {
    const WadCodeRecord* found = nullptr;
    for (uint32_t i = 0; i < g_Wad.codeRecordCount; ++i) {
        const WadCodeRecord& r = g_Wad.codeRecords[i];
        const uint64_t begin = uint64_t(r.code - g_Wad.image);
        if (at < begin || at >= begin + r.length || at - begin < r.start) continue;
        if (!found || r.start > found->start) {
            found = &r;
            *offset = int32_t(at - begin);
        }
    }
    return found;
}

// What the load says of a function no builtin, script or extension answers:
// the text every runner gives, then the code entry whose call comes first.
bool FailUnknownFunction(const char* name, uint32_t calls, uint32_t firstCall, bool modern) {
    int32_t offset = 0;
    // The new format chains the call's argument word, the old one the call.
    const WadCodeRecord* caller =
        calls && firstCall >= (modern ? 4u : 0u) ? CodeEntryAt(firstCall - (modern ? 4 : 0), &offset) : nullptr;
    if (!caller) return Wad_Fail("Error on load\nUnable to find function %s\n", name ? name : "");
    return Wad_Fail("Error on load\nUnable to find function %s\ncalled by code entry %s at offset %d\n", name ? name : "",
                    caller->name ? caller->name : "(no name)", offset);
}

bool LoadFunctions(const WadPayload& p) {
    const bool modern = g_Wad.newReferenceFormat;
    uint32_t first = 0;
    uint32_t count;
    if (modern) {
        if (!p.Has(0, 4)) return Wad_Fail("FUNC chunk too short for its count");
        count = p.U32(0);
        first = 4;
        if (!p.Has(4, 12ull * count))
            return Wad_Fail("FUNC chunk: %u functions do not fit its %u bytes", count, p.length);
    } else {
        count = p.length / 12;
    }
    CVisited seen(g_codeRegion.end - g_codeRegion.begin);
    CChainRun run(false, 0, modern, seen);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = first + 12 * i;
        const char* name = nullptr;
        if (!Wad_String(p.U32(at), &name))
            return run.Flush() && Wad_Fail("FUNC chunk: a name lies outside the data file");
        int32_t id = -1;
        if (!Function_Find(name, &id) || id < 0)
            return run.Flush() && FailUnknownFunction(name, p.U32(at + 4), p.U32(at + 8), modern);
        if (!run.Add({name, p.U32(at + 4), p.U32(at + 8), id})) return false;
    }
    return run.Flush();
}

// The data file runs the compiled code linked into the executable only when
// it was built for it: no code entries of its own, or exactly the link
// table's, name for name. Any other file is an interpreted game: the link
// record goes (no binding passes) and every entry runs its bytecode.
void ChooseCodeMode() {
    const CodeLinkTable* t = g_CodeLinkTable;
    bool compiled = t != nullptr;
    if (compiled && g_Wad.codeRecordCount > 0) {
        compiled = t->codeEntries && t->codeCount == static_cast<int32_t>(g_Wad.codeRecordCount);
        for (uint32_t i = 0; compiled && i < g_Wad.codeRecordCount; ++i) {
            const char* mine = g_Wad.codeRecords[i].name;
            const char* linked = t->codeEntries[i].name;
            compiled = mine && linked && std::strcmp(mine, linked) == 0;
        }
    }
    if (compiled) {
        GameConsole.Output("Game code: the compiled code linked into this executable\n");
        return;
    }
    if (!g_CodeLinkTable) {
        GameConsole.Output("Game code: the data file's bytecode, interpreted\n");
        return;
    }
    KV_FREE(g_CodeLinkTable);
    g_CodeLinkTable = nullptr;
    GameConsole.Output("Game code: the data file's bytecode, interpreted (its code entries are not this executable's)\n");
}

// Older bytecode numbers its opcodes differently: renumber them in place.
constexpr uint8_t kOldOpcodes[32] = {0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                     20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31};

uint32_t OperandSize(uint32_t word) {
    if (!(word & 0x40000000u)) return 0;
    switch ((word >> 16) & 0xF) {
        case 0:
        case 3: return 8;
        case 1:
        case 2:
        case 4:
        case 5:
        case 6: return 4;
        default: return 0;
    }
}

void RenumberOldBytecode(uint8_t* code, uint32_t length) {
    for (uint32_t o = 0; length >= 4 && o <= length - 4;) {
        const uint32_t w = Wad_Get32(code + o);
        const uint32_t top = w >> 24;
        const uint32_t op = kOldOpcodes[top & 0x1F];
        uint32_t n = (w & ~0x1F000000u) | (op << 24);
        if (op == 21) n = (n & ~0xFF00u) | (((top - 16) & 0xFF) << 8);
        Wad_Put32(code + o, n);
        o += 4 + OperandSize(w);
    }
}

// Interpreted code only (compiled code never runs the bytecode); the
// entries were checked and copied by the first pass.
void PassBytecode() {
    if (g_Wad.newReferenceFormat || g_CodeLinkTable) return;  // the new format is used as it is
    for (uint32_t i = 0; i < g_Wad.codeRecordCount; ++i) {
        const WadCodeRecord& r = g_Wad.codeRecords[i];
        RenumberOldBytecode(const_cast<uint8_t*>(r.code), r.length);
    }
}

// GLOB and KVEN list code indexes (the writer writes them so); each must
// name a code entry.
bool ReadCodeIndexList(const char* tag, const WadPayload& p, const uint8_t** list, uint32_t* count) {
    uint32_t n = 0;
    if (!ReadList(tag, p, &n)) return false;
    const int32_t codeCount = Code_EntryCount();
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t index = p.U32(4 + 4 * i) & 0x7FFFFFFFu;
        if (index >= static_cast<uint32_t>(codeCount))
            return Wad_Fail("%s chunk: entry %u names code entry %u of %d", tag, i, index, codeCount);
    }
    *list = p.data + 4;
    *count = n;
    return true;
}

bool LoadGlobalScripts(const WadPayload& p) {
    return ReadCodeIndexList("GLOB", p, &g_Wad.globalScripts, &g_Wad.globalScriptCount);
}

bool LoadGameEndCode(const WadPayload& p) {
    return ReadCodeIndexList("KVEN", p, &g_Wad.gameEndCode, &g_Wad.gameEndCodeCount);
}

bool LoadFeatures(const WadPayload& p) {
    uint32_t n = 0;
    if (!ReadList("FEAT", p, &n)) return false;
    if (g_Wad.features) KV_FREE(g_Wad.features);
    g_Wad.features = nullptr;
    g_Wad.featureCount = 0;
    if (!n) return true;
    const char** names = static_cast<const char**>(KV_ALLOC(8ull * n, true));
    for (uint32_t i = 0; i < n; ++i) {
        if (!Wad_String(p.U32(4 + 4 * i), &names[i])) {
            KV_FREE(names);
            return Wad_Fail("FEAT chunk: feature %u names a text outside the data file", i);
        }
    }
    g_Wad.features = names;
    g_Wad.featureCount = n;
    return true;
}

// Dispatch of the second pass; false only for a malformed chunk (an unknown
// tag is handled by the walk).
enum class EDispatch { Loaded, Failed, Unknown };

EDispatch Dispatch(const WadChunkPos& c) {
    const WadPayload p{g_Wad.image + c.payload, c.length};
    switch (c.tag) {
        case Wad_MakeTag("GEN8"):
            if (!Header_Load(p.data, p.length)) return EDispatch::Failed;
            RoomOrder_Load(g_GameHeader.roomOrder, g_GameHeader.roomOrderCount);
            // Instances made at run time take ids after the last one the rooms'
            // records use; a counter below the id range would hand out object indexes.
            g_InstanceIdCounter = std::max(g_GameHeader.lastInstanceId, int32_t(TARGET_FIRST_INSTANCE_ID));
            return EDispatch::Loaded;
        case Wad_MakeTag("ROOM"):
            if (!Room_Load(p.data, p.length)) return EDispatch::Failed;
            Camera_CreateRoomDefinitionCameras();
            return EDispatch::Loaded;
        case Wad_MakeTag("BGND"): return Background_Load(p.data, p.length) ? EDispatch::Loaded : EDispatch::Failed;
        case Wad_MakeTag("PATH"): return Path_Load(p.data, p.length) ? EDispatch::Loaded : EDispatch::Failed;
        case Wad_MakeTag("TMLN"): return TimeLine_Load(p.data, p.length) ? EDispatch::Loaded : EDispatch::Failed;
        case Wad_MakeTag("OBJT"): return Object_Load(p.data, p.length) ? EDispatch::Loaded : EDispatch::Failed;
        case Wad_MakeTag("OPTN"): {
            // The result only says whether the options were of the format read.
            const int32_t failures = Wad_FailCount();
            Options_Load(p.data, p.length);
            Audio_SetThrowOnError((g_GameOptions.flags & OPTION_AUDIO) == 0);
            Draw_ApplyGameOptions(g_GameOptions.hasDrawColour, g_GameOptions.drawColour,
                                  g_GameOptions.primitiveEdgeAdjust);
            return Wad_FailCount() != failures ? EDispatch::Failed : EDispatch::Loaded;
        }
        case Wad_MakeTag("LANG"): return Language_Load(p.data, p.length) ? EDispatch::Loaded : EDispatch::Failed;
        case Wad_MakeTag("EXTN"):
        case Wad_MakeTag("STRG"):
        case Wad_MakeTag("VARI"):
        case Wad_MakeTag("DAFL"):
        case Wad_MakeTag("HELP"):
        case Wad_MakeTag("RASP"):
        case Wad_MakeTag("PSPS"):
        case Wad_MakeTag("STAT"): return EDispatch::Loaded;
        // The sound loaders read nothing under "-noaudio".
        case Wad_MakeTag("SOND"):
            return Audio_LoadSOND(p.data, p.length, g_Wad.image, g_Wad.size) || Audio_IsOff() ? EDispatch::Loaded
                                                                                              : EDispatch::Failed;
        case Wad_MakeTag("AGRP"):
            return Audio_LoadAGRP(p.data, p.length, g_Wad.image, g_Wad.size) || Audio_IsOff() ? EDispatch::Loaded
                                                                                              : EDispatch::Failed;
        case Wad_MakeTag("AUDO"):
            return Audio_LoadAUDO(p.data, p.length, g_Wad.image, g_Wad.size, 0) || Audio_IsOff() ? EDispatch::Loaded
                                                                                                 : EDispatch::Failed;
        case Wad_MakeTag("SPRT"):
        case Wad_MakeTag("SHDR"):
        case Wad_MakeTag("FONT"):
        case Wad_MakeTag("ACRV"):
        case Wad_MakeTag("SEQN"):
        case Wad_MakeTag("EMBI"):
        case Wad_MakeTag("TGIN"):
        case Wad_MakeTag("TXTR"):
        case Wad_MakeTag("PSYS"):
        case Wad_MakeTag("PSEM"):
        case Wad_MakeTag("FEDS"): Wad_KeepChunk(c.tag, p.data, p.length); return EDispatch::Loaded;
        case Wad_MakeTag("UILR"): {
            Wad_KeepChunk(c.tag, p.data, p.length);
            std::string error;
            if (kv::uilayer::UILayer_LoadChunk(p.data, p.length, g_Wad.image, g_Wad.size, &error))
                return EDispatch::Loaded;
            Wad_Fail("%s", error.c_str());
            return EDispatch::Failed;
        }
        // A TAGS chunk that cannot be read leaves no tags; the game loads on.
        case Wad_MakeTag("TAGS"): Tags_Load(p.data, p.length, g_Wad.image, g_Wad.size); return EDispatch::Loaded;
        case Wad_MakeTag("NINE"):
            SystemConsole.Output("Nine-slice resource type not handled yet\n");
            return EDispatch::Loaded;
        case Wad_MakeTag("SCPT"): return Script_Load(p.data, p.length) ? EDispatch::Loaded : EDispatch::Failed;
        case Wad_MakeTag("GLOB"): return LoadGlobalScripts(p) ? EDispatch::Loaded : EDispatch::Failed;
        case Wad_MakeTag("KVEN"): return LoadGameEndCode(p) ? EDispatch::Loaded : EDispatch::Failed;
        case Wad_MakeTag("FEAT"): return LoadFeatures(p) ? EDispatch::Loaded : EDispatch::Failed;
        case Wad_MakeTag("TPAG"):
            g_Wad.texturePages = p.data;
            g_Wad.texturePagesLength = p.length;
            return TPE_LoadChunk(p.data, p.length) ? EDispatch::Loaded : EDispatch::Failed;
        case Wad_MakeTag("CODE"):
            PassBytecode();
            return EDispatch::Loaded;
        case Wad_MakeTag("FUNC"): return LoadFunctions(p) ? EDispatch::Loaded : EDispatch::Failed;
        default: return EDispatch::Unknown;
    }
}


// The second pass's walk over the chunks and the binding after it.
bool WalkChunks();

// The chunks the walk kept for the texture pages, in the order they build on
// each other: the embedded images, then the pages (which rewrite every page
// entry); the fallback image is found once all are loaded.
bool LoadTextureChunks() {
    if (const WadChunk* c = Wad_FindKeptChunk(Wad_MakeTag("SHDR"));
        c && !Shader_Load(c->payload, c->length, g_Wad.image, g_Wad.size))
        return false;
    if (const WadChunk* c = Wad_FindKeptChunk(Wad_MakeTag("EMBI")); c && !EmbeddedImage_Load(c->payload, c->length))
        return false;
    // The groups first: the pages learn their groups as they are made.
    if (const WadChunk* c = Wad_FindKeptChunk(Wad_MakeTag("TGIN")); c && !TextureGroup_LoadInfo(c->payload, c->length))
        return false;
    if (const WadChunk* c = Wad_FindKeptChunk(Wad_MakeTag("TXTR")); c && !Texture_LoadChunk(c->payload, c->length))
        return false;
    // Sprites name page entries, which are known once the walk has seen TPAG.
    if (const WadChunk* c = Wad_FindKeptChunk(Wad_MakeTag("SPRT"));
        c && !Sprite_Load(c->payload, c->length, g_Wad.image, g_Wad.size, TPE_FromFileOffset))
        return false;
    Texture_FindFallback();
    // Fonts name their sheets' page entries too.
    Font_Init();
    if (const WadChunk* c = Wad_FindKeptChunk(Wad_MakeTag("FONT"));
        c && !Font_Load(c->payload, c->length, g_Wad.image, g_Wad.size, g_GameHeader.version, TPE_FromFileOffset))
        return false;
    return true;
}

}  // namespace

void Wad_SetLoadSteps(const WadLoadSteps& steps) {
    KV_ASSERT(Thread_IsMain());
    g_steps = steps;
}

bool RunnerLoadGame(const char* gamePath, bool headless) {
    KV_ASSERT(Thread_IsMain());
    Wad_ResetError();
    StartupConsole->Output("RunnerLoadGame: %s\n", gamePath ? gamePath : "(null)");

    // The link record: a copy of the program's table, kept for the run.
    if (g_CodeLinkTable) KV_FREE(g_CodeLinkTable);
    g_CodeLinkTable = nullptr;
    CodeLinkTable record;
    if (CodeLinkTable_Init(&record)) {
        g_CodeLinkTable = static_cast<CodeLinkTable*>(KV_ALLOC(sizeof record, false));
        *g_CodeLinkTable = record;
    }

    const bool embedded = g_CodeLinkTable && g_CodeLinkTable->embeddedData;
    if (!embedded) {
        const char* path = gamePath;
        char* picked = nullptr;
        if (!path || !*path) {
            if (headless) {
                Wad_RecordError("no game file given");
                return false;
            }
            picked = OpenFileDialog_Run();
            if (!picked) {
                Wad_RecordError("no game file chosen");
                return false;
            }
            path = picked;
        }
        if (path != g_Wad.gamePath) {
            char* copy = MemoryManager_StrDup(path);
            if (g_Wad.gamePath) KV_FREE(g_Wad.gamePath);
            g_Wad.gamePath = copy;
        }
        if (picked) KV_FREE(picked);
        // The working directory is fixed by the first game path (working_directory).
        Variable_InitWorkingDirectory(g_Wad.gamePath);
        StartupConsole->Output("RunnerLoadGame() - %s\n", g_Wad.gamePath);
    }
    const char* path = g_Wad.gamePath ? g_Wad.gamePath : "";
    StartupConsole->Output("ZZG Game launching. Game file: %s\n", path);

    if (!embedded) {
        Wad_ReadOptionsIni(path);
        if (char* side = Wad_SideFilePath(path)) {
            Wad_ReadSideFile(side);
            KV_FREE(side);
        }
    }

    const int64_t t0 = Timing_GetMicros();
    if (embedded && !g_Wad.image) {
        Wad_SetImage(g_CodeLinkTable->embeddedData, g_CodeLinkTable->embeddedSize);
    } else if (!g_Wad.image) {
        uint8_t* image = nullptr;
        uint32_t size = 0;
        if (Wad_ReadWholeFile(path, &image, &size)) {
            g_Wad.image = image;
            g_Wad.size = size;
            GameConsole.Output("Loaded File %s(%d)\n", path, static_cast<int>(size));
        } else {
            const int why = errno;
            GameConsole.Output("FAILED to load File %s\n", path);
            if (why == EFBIG)
                GameConsole.Output("The data file is larger than %u bytes, the most a data file may have\n",
                                   kWadMaxFileSize);
            else if (why == EINVAL)
                GameConsole.Output("The data file is not a regular file\n");
            else if (why == ENOENT)
                GameConsole.Output("There is no such file\n");
            else if (why != 0)
                GameConsole.Output("The data file cannot be read: %s\n", std::strerror(why));
        }
    }
    GameConsole.Output("Reading File %s took %d ms\n", path, static_cast<int>((Timing_GetMicros() - t0) / 1000));
    if (!g_Wad.image) {
        // No one can answer a message box here: it is logged instead.
        char text[1024];
        std::snprintf(text, sizeof text, "Unable to find game!!: %s", path);
        GameConsole.Output("%s\n", text);
        Wad_RecordError(text);
        return false;
    }
    return true;
}

bool Runner_ReadHeaderChunks() {
    KV_ASSERT(Thread_IsMain());
    std::vector<WadChunkPos> chunks;
    if (!Wad_CheckImage(&chunks)) return false;
    Wad_PrepareImage(chunks);
    PeekVersion(chunks);
    Wad_ForgetKeptChunks(false);
    // The code entries first: the chains of VARI, which may come before CODE,
    // may only patch their bytecode.
    FreeCodeRecords();
    if (const WadChunkPos* code = FindCodeRegion(chunks); code && code->length && !LoadCodeList(*code)) return false;
    ChooseCodeMode();
    for (const WadChunkPos& c : chunks) {
        if (c.length == 0) continue;
        const WadPayload p{g_Wad.image + c.payload, c.length};
        bool ok = true;
        if (c.tag == kSTRG) {
            ok = LoadStrings(p);
        } else if (c.tag == kCODE) {
            StartupConsole->Output("Code_Load()\n");
            g_Wad.hasCode = true;
        } else if (c.tag == kVARI) {
            StartupConsole->Output("VARI_Load()\n");
            ok = LoadVariables(p);
            g_Wad.variPayload = p.data;
            g_Wad.variWords = p.length / 4;
        } else if (c.tag == kGEN7 || c.tag == kGEN8 || c.tag == kGENL) {
            ok = Header_ReadEarly(p.data, p.length);
            if (ok) {
                StartupConsole->Output("InitKVLFunctions\n");
                if (g_steps.registerBuiltins) InitKVLFunctions();
            }
        } else if (c.tag == kEXTN) {
            Wad_KeepChunk(c.tag, p.data, p.length);
            // The packages are bound at once, before the window exists.
            const char* why = nullptr;
            if (!Extension_LoadChunk(p.data, p.length, &why)) return Wad_Fail("the EXTN chunk is malformed: %s", why);
            Extension_BindAll();
        }
        if (!ok) return false;
    }
    // Nothing can start without the header: a hollow container is no game.
    if (std::none_of(chunks.begin(), chunks.end(), [](const WadChunkPos& c) {
            return c.tag == kGEN8 || c.tag == kGEN7 || c.tag == kGENL;
        }))
        return Wad_Fail("the data file has no header chunk (GEN8): it holds no game");
    return true;
}

bool LoadGameData() {
    KV_ASSERT(Thread_IsMain());
    StartupConsole->Output("LoadGameData()\n");
    // A data file without UI layers must not find an earlier one's.
    kv::uilayer::UILayer_Forget();
    return Runner_LoadChunks();
}

namespace {

// The collector's allocation generation 4 while the data file makes its
// objects, the global variables object and the collector thread.
void CreateGlobals(int32_t globalCount, int32_t instanceCount) {
    GC_SetAllocationGeneration(4);
    Object_SetInstanceVariableCount(instanceCount);
    // Room for the larger of the two counts: a hint of 0 would leave the
    // global variables out of saved games.
    Variable_CreateGlobalObject()->varCountHint = std::max(globalCount, instanceCount);
    if (g_RunSettings.headless) GC_SetHeadless(true);
    GC_StartThread();
}

}  // namespace

bool Runner_LoadChunks() {
    KV_ASSERT(Thread_IsMain());
    StartupConsole->Output("initialise everything! %p, %u\n", static_cast<void*>(g_Wad.image), g_Wad.size);
    Script_Init();
    Sprite_Init();
    ObjectTable_Create();
    Room_Init();
    Background_Clear();
    Options_Reset();
    Camera_ResetForLoad();
    Wad_ForgetKeptChunks(true);

    int32_t globals = g_Wad.variGlobalCount;
    int32_t instances = g_Wad.variInstanceCount;
    if (g_CodeLinkTable) CodeLink_BindGlobals(globals, instances, &globals, &instances);
    if (g_steps.startRuntime) CreateGlobals(globals, instances);

    // Errors throw by now (scripts may run): a loader's failure leaves by a
    // script exception, which here means a failed load.
    bool result = false;
    try {
        result = WalkChunks();
    } catch (const ZZKVLException&) {
        result = false;
    }
    if (g_steps.startRuntime) GC_SetAllocationGeneration(0);
    return result;
}

namespace {

bool WalkChunks() {
    std::vector<WadChunkPos> chunks;
    bool result = Wad_CheckImage(&chunks);
    if (result) {
        FindCodeRegion(chunks);
        for (const WadChunkPos& c : chunks) {
            if (c.length == 0) continue;
            StartupConsole->Output("Process Chunk: %s   %u  (%4.2fMB)\n", WadTagText(c.tag).text, c.length,
                                   c.length / 1048576.0);
            const EDispatch d = Dispatch(c);
            if (d == EDispatch::Failed) {
                result = false;
                break;
            }
            if (d == EDispatch::Unknown) {
                const WadTagText tag(c.tag);
                SystemConsole.Output("unknown Chunk %s:%d\n", tag.text, static_cast<int32_t>(c.tag));
                char text[64];
                std::snprintf(text, sizeof text, "unknown Chunk %s:%d", tag.text, static_cast<int32_t>(c.tag));
                Wad_RecordError(text);
                result = false;
            }
        }
    }
    if (result) result = LoadTextureChunks();
    if (result) result = SequenceWiring_LoadChunks();
    if (result) result = ParticleWiring_LoadChunks();
    if (result) {
        if (g_steps.startRuntime) Font_InitSDFShaders();
        if (g_CodeLinkTable) CodeLink_BindAll();
    }
    return result;
}

}  // namespace

void Wad_Free() {
    KV_ASSERT(Thread_IsMain());
    // The data file's pages and page entries point into the image; surfaces
    // hold pages and go first.
    Surface_FreeAll();
    // Fonts release their own pages and borrow the image's glyphs.
    Font_Shutdown();
    Text_FreeDefaultFont();
    // No request may outlive the pages it loads.
    TextureLoadManager::Reset();
    Texture_FreeAll();
    TextureGroup_FreeAll();
    TPE_ForgetDataFile();
    // The room definitions and the loaded timelines' names point into the image.
    Room_FreeAll();
    Room_ForgetImage();
    Background_Clear();
    Path_Free();
    TimeLine_Free();
    TagManager::Clear();
    Header_Free();
    Options_Free();
    Language_Free();
    FreeCodeRecords();
    if (g_CodeLinkTable) KV_FREE(g_CodeLinkTable);
    g_CodeLinkTable = nullptr;
    Wad_FreeImage();
    g_codeRegion = {};
}
