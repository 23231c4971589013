// The container, payload fix-ups and the two-phase build: lay every chunk out,
// then resolve string, record and bytecode references to file offsets and
// thread the VARI/FUNC occurrence chains through the bytecode.
#include "wadkit.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("wadkit: " + what); }

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

}  // namespace

uint32_t Wad_Tag(std::string_view fourChars) {
    if (fourChars.size() != 4) Fail("chunk tag \"" + std::string(fourChars) + "\" is not four characters");
    uint32_t t = 0;
    for (int i = 0; i < 4; ++i) t |= static_cast<uint32_t>(static_cast<uint8_t>(fourChars[i])) << (8 * i);
    return t;
}

std::string Wad_TagText(uint32_t tag) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(tag >> (8 * i));
    return s;
}

std::string Wad_SideFilePath(std::string_view gamePath) {
    size_t dot = gamePath.rfind('.');
    if (dot == std::string_view::npos) return {};
    return std::string(gamePath.substr(0, dot)) + ".zzdebug";
}

const WadChunkInfo* WadImage::Find(std::string_view tag) const {
    uint32_t t = Wad_Tag(tag);
    for (const WadChunkInfo& c : chunks)
        if (c.tag == t) return &c;
    return nullptr;
}

// ---- CWadPayload

void CWadPayload::U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
}

void CWadPayload::U32(uint32_t v) {
    size_t at = bytes.size();
    bytes.resize(at + 4);
    Put32(bytes, at, v);
}

void CWadPayload::U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
}

void CWadPayload::F32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    U32(u);
}

void CWadPayload::Bytes(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
}

void CWadPayload::Align(uint32_t to) {
    while (bytes.size() % to) bytes.push_back(0);
}

void CWadPayload::Text(std::string_view text) {
    Bytes(text.data(), text.size());
    U8(0);
}

void CWadPayload::PutU32(uint32_t at, uint32_t v) {
    if (static_cast<size_t>(at) + 4 > bytes.size()) Fail("PutU32 past the payload");
    Put32(bytes, at, v);
}

void CWadPayload::String(WadString s) { Offset(WadTarget::Text(s), 0, EWadField::StringRef); }

void CWadPayload::Offset(WadTarget t, int64_t addend, EWadField field) {
    fixups.push_back({Size(), field, true, t, addend});
    U32(0);
}

void CWadPayload::Count(uint32_t n, EWadField field) {
    fixups.push_back({Size(), field, false, {}, 0});
    U32(n);
}

// ---- CWadWriter: collecting

WadString CWadWriter::Str(std::string_view text) {
    auto it = m_index.find(std::string(text));
    if (it != m_index.end()) return {it->second};
    uint32_t id = static_cast<uint32_t>(m_strings.size());
    m_strings.emplace_back(text);
    m_index.emplace(std::string(text), id);
    return {id};
}

uint32_t CWadWriter::AddBlob(std::vector<uint8_t> bytecode) {
    m_blobs.push_back(std::move(bytecode));
    return static_cast<uint32_t>(m_blobs.size() - 1);
}

uint32_t CWadWriter::AddSlot(ESlot kind, uint32_t tag) {
    Slot s;
    s.kind = kind;
    s.tag = tag;
    m_slots.push_back(std::move(s));
    return static_cast<uint32_t>(m_slots.size() - 1);
}

uint32_t CWadWriter::Single(ESlot kind, const char* tag) {
    for (const Slot& s : m_slots)
        if (s.kind == kind) Fail(std::string("a second ") + tag + " chunk");
    return AddSlot(kind, Wad_Tag(tag));
}

uint32_t CWadWriter::AddChunk(std::string_view tag, CWadPayload payload) {
    return AddChunk(Wad_Tag(tag), std::move(payload));
}

uint32_t CWadWriter::AddChunk(uint32_t tag, CWadPayload payload) {
    uint32_t slot = AddSlot(ESlot::Raw, tag);
    m_slots[slot].payload = std::move(payload);
    return slot;
}

uint32_t CWadWriter::ReserveChunk() { return AddSlot(ESlot::Reserved, 0); }

void CWadWriter::SetChunk(uint32_t slot, std::string_view tag, CWadPayload payload) {
    if (slot >= m_slots.size() || m_slots[slot].kind != ESlot::Reserved) Fail("SetChunk on a slot that was not reserved");
    m_slots[slot].kind = ESlot::Raw;
    m_slots[slot].tag = Wad_Tag(tag);
    m_slots[slot].payload = std::move(payload);
}

uint32_t CWadWriter::AddStrings() { return Single(ESlot::Strings, "STRG"); }

uint32_t CWadWriter::AddCode(std::vector<WadCodeEntry> entries) {
    uint32_t slot = Single(ESlot::Code, "CODE");
    for (WadCodeEntry& e : entries) {
        WadString name = Str(e.name);
        m_code.emplace_back(std::move(e), name);
    }
    return slot;
}

uint32_t CWadWriter::AddVariables(WadVariables vars) {
    uint32_t slot = Single(ESlot::Variables, "VARI");
    for (const WadVariable& v : vars.vars) m_varNames.push_back(Str(v.name));
    m_vars = std::move(vars);
    return slot;
}

uint32_t CWadWriter::AddFunctions(std::vector<WadFunction> funcs) {
    uint32_t slot = Single(ESlot::Functions, "FUNC");
    for (const WadFunction& f : funcs) m_funcNames.push_back(Str(f.name));
    m_funcs = std::move(funcs);
    return slot;
}

// ---- CWadWriter: the chunks built at Build time

// STRG: u32 count, count offsets of entries {u32 byte length, bytes, NUL}.
// References elsewhere point at the bytes, one past the length.
CWadPayload CWadWriter::BuildStrings(std::vector<uint32_t>& entryPos) const {
    CWadPayload p;
    const uint32_t n = StringCount();
    entryPos.resize(n);
    uint64_t at = 4 + 4ull * n;
    for (uint32_t i = 0; i < n; ++i) {
        entryPos[i] = static_cast<uint32_t>(at);
        at += (4 + m_strings[i].size() + 1 + 3) & ~uint64_t(3);
        if (at > 0xFFFFFFFFull) Fail("string area over 4 GiB");
    }
    p.Count(n);
    for (uint32_t i = 0; i < n; ++i) p.Offset(WadTarget::Self(entryPos[i]));
    for (uint32_t i = 0; i < n; ++i) {
        p.U32(static_cast<uint32_t>(m_strings[i].size()));
        p.Text(m_strings[i]);
        p.Align(4);
    }
    return p;
}

// CODE: u32 count, count offsets of entry records.
// V >= 15: entry {name, length, u16 locals, u16 args | flags << 13,
//   i32 bytecode offset from this field, u32 start}; blobs follow the entries
//   and may be shared.
// V < 15: entry {name, length, bytecode inline}; a blob belongs to one entry.
CWadPayload CWadWriter::BuildCode(std::vector<uint32_t>& blobPos) const {
    const uint32_t n = static_cast<uint32_t>(m_code.size());
    const bool modern = m_version >= 15;
    blobPos.assign(m_blobs.size(), 0);
    std::vector<bool> placed(m_blobs.size(), false);
    for (const auto& [e, name] : m_code)
        if (e.blob && *e.blob >= m_blobs.size()) Fail("code entry \"" + e.name + "\" names a blob that does not exist");

    CWadPayload p;
    p.Count(n);
    std::vector<uint32_t> entryPos(n);
    uint64_t at = 4 + 4ull * n;
    for (uint32_t i = 0; i < n; ++i) {
        entryPos[i] = static_cast<uint32_t>(at);
        if (modern) {
            at += 20;
        } else {
            const auto& e = m_code[i].first;
            if (e.blob) {
                if (placed[*e.blob]) Fail("bytecode below version 15 is inline: blob shared by two entries");
                placed[*e.blob] = true;
                blobPos[*e.blob] = static_cast<uint32_t>(at + 8);
                at += 8 + ((m_blobs[*e.blob].size() + 3) & ~size_t(3));
            } else {
                at += 8;
            }
        }
    }
    const uint32_t blobArea = static_cast<uint32_t>(at);
    // Blobs no entry carries inline (or every blob in the new format) follow.
    for (size_t b = 0; b < m_blobs.size(); ++b) {
        if (placed[b]) continue;
        blobPos[b] = static_cast<uint32_t>(at);
        at += (m_blobs[b].size() + 3) & ~size_t(3);
        if (at > 0xFFFFFFFFull) Fail("code over 4 GiB");
    }

    for (uint32_t i = 0; i < n; ++i) p.Offset(WadTarget::Self(entryPos[i]));
    for (uint32_t i = 0; i < n; ++i) {
        const auto& [e, name] = m_code[i];
        const uint32_t len = e.blob ? static_cast<uint32_t>(m_blobs[*e.blob].size()) : 0;
        p.String(name);
        p.U32(len);
        if (modern) {
            if (e.start > len) Fail("code entry \"" + e.name + "\" starts past its bytecode");
            p.U16(e.locals);
            p.U16(static_cast<uint16_t>((e.args & 0x1FFF) | ((e.flags & 7u) << 13)));
            const uint32_t target = e.blob ? blobPos[*e.blob] : blobArea;
            p.I32(static_cast<int32_t>(static_cast<int64_t>(target) - (p.Size())));
            p.U32(e.start);
        } else if (e.blob) {
            p.Bytes(m_blobs[*e.blob].data(), len);
            p.Align(4);
        }
    }
    for (size_t b = 0; b < m_blobs.size(); ++b) {
        if (placed[b]) continue;
        p.Bytes(m_blobs[b].data(), m_blobs[b].size());
        p.Align(4);
    }
    return p;
}

// VARI, V >= 15: {u32 global count, u32 instance count, u32 third count},
//   records {name, i32 kind, i32 id, u32 occurrence count, u32 first}.
// VARI, V < 15 and FUNC below 15: records {name, u32 count, u32 first}.
// FUNC, V >= 15: u32 record count, then the same 12-byte records.
CWadPayload CWadWriter::BuildChains(ESlot kind, std::vector<Chain>& chains) const {
    const bool modern = m_version >= 15;
    CWadPayload p;
    auto record = [&](WadString name, const std::vector<WadRef>& occ, const WadVariable* v) {
        p.String(name);
        if (v) {
            p.I32(v->kind);
            p.I32(v->id);
        }
        Chain c;
        c.countAt = p.Size();
        p.Count(static_cast<uint32_t>(occ.size()), EWadField::ChainCount);
        c.firstAt = p.Size();
        if (occ.empty()) p.Count(0, EWadField::ChainFirst);
        else p.Offset(WadTarget::Blob(occ[0]), 0, EWadField::ChainFirst);  // corrected in Build for FUNC
        c.occurrences = occ;
        chains.push_back(std::move(c));
    };
    if (kind == ESlot::Variables) {
        if (modern) {
            uint32_t globals = 0, instances = 0;
            for (const WadVariable& v : m_vars.vars) (v.kind == -5 ? globals : instances)++;
            p.Count(m_vars.globalCount.value_or(globals));
            p.Count(m_vars.instanceCount.value_or(instances));
            p.Count(m_vars.thirdCount);
        }
        for (size_t i = 0; i < m_vars.vars.size(); ++i)
            record(m_varNames[i], m_vars.vars[i].occurrences, modern ? &m_vars.vars[i] : nullptr);
    } else {
        if (modern) p.Count(static_cast<uint32_t>(m_funcs.size()));
        for (size_t i = 0; i < m_funcs.size(); ++i) record(m_funcNames[i], m_funcs[i].occurrences, nullptr);
    }
    return p;
}

// ---- Build

WadImage CWadWriter::Build() const {
    std::vector<const Slot*> slots;
    for (const Slot& s : m_slots) slots.push_back(&s);
    Slot strgTail;
    bool hasStrg = false;
    for (const Slot& s : m_slots) hasStrg |= s.kind == ESlot::Strings;
    if (!hasStrg && !m_strings.empty()) {
        strgTail.kind = ESlot::Strings;
        strgTail.tag = Wad_Tag("STRG");
        slots.push_back(&strgTail);
    }

    // Phase 1: every payload, with its references still symbolic.
    std::vector<CWadPayload> built(slots.size());
    std::vector<uint32_t> entryPos, blobPos;
    int strgSlot = -1, codeSlot = -1;
    struct SlotChains {
        uint32_t slot;
        bool funcs;
        std::vector<Chain> chains;
    };
    std::vector<SlotChains> chainSets;
    for (size_t i = 0; i < slots.size(); ++i) {
        const Slot& s = *slots[i];
        switch (s.kind) {
            case ESlot::Reserved: Fail("chunk slot " + std::to_string(i) + " was reserved and never set");
            case ESlot::Raw: built[i] = s.payload; break;
            case ESlot::Strings: built[i] = BuildStrings(entryPos); strgSlot = static_cast<int>(i); break;
            case ESlot::Code: built[i] = BuildCode(blobPos); codeSlot = static_cast<int>(i); break;
            case ESlot::Variables:
            case ESlot::Functions: {
                SlotChains sc{static_cast<uint32_t>(i), s.kind == ESlot::Functions, {}};
                built[i] = BuildChains(s.kind, sc.chains);
                chainSets.push_back(std::move(sc));
                break;
            }
        }
    }

    // Layout.
    WadImage img;
    uint64_t pos = 8;
    // Sequence records align their keyframes to 4 from the start of the file
    // by aligning inside their payload: such a payload must start on a
    // multiple of 4, which zeros at the end of the chunk before it give.
    const uint32_t kAligned[] = {Wad_Tag("SEQN"), Wad_Tag("SPRT"), Wad_Tag("ACRV")};
    for (size_t i = 0; i < slots.size(); ++i) {
        const bool aligned = std::find(std::begin(kAligned), std::end(kAligned), slots[i]->tag) != std::end(kAligned);
        if (aligned && i > 0 && (pos + 8) % 4 != 0) {
            const uint32_t pad = static_cast<uint32_t>(4 - (pos + 8) % 4);
            built[i - 1].Zeros(pad);
            img.chunks[i - 1].length += pad;
            pos += pad;
        }
        WadChunkInfo c{slots[i]->tag, static_cast<uint32_t>(pos), static_cast<uint32_t>(pos + 8), built[i].Size()};
        pos += 8ull + built[i].Size();
        if (pos > 0xFFFFFFFFull) Fail("data file over 4 GiB");
        img.chunks.push_back(c);
    }
    const uint32_t fileSize = static_cast<uint32_t>(pos);

    // Phase 2: resolve.
    auto resolve = [&](const WadTarget& t, size_t slot) -> uint64_t {
        switch (t.kind) {
            case WadTarget::Kind::Text:
            case WadTarget::Kind::Entry:
                if (t.id == WadString::kNone) return 0;
                if (t.id >= entryPos.size() || strgSlot < 0) Fail("reference to an unknown string");
                return img.chunks[strgSlot].payload + entryPos[t.id] + (t.kind == WadTarget::Kind::Text ? 4 : 0);
            case WadTarget::Kind::Self:
                if (t.pos > built[slot].Size()) Fail("reference past its own chunk");
                return img.chunks[slot].payload + t.pos;
            case WadTarget::Kind::Chunk:
                if (t.id >= slots.size() || t.pos > built[t.id].Size()) Fail("reference past a chunk");
                return img.chunks[t.id].payload + t.pos;
            case WadTarget::Kind::Blob:
                if (codeSlot < 0) Fail("bytecode reference without a CODE chunk");
                if (t.id >= m_blobs.size() || t.pos > m_blobs[t.id].size()) Fail("bytecode reference past its blob");
                return img.chunks[codeSlot].payload + blobPos[t.id] + t.pos;
            case WadTarget::Kind::End: return fileSize;
        }
        return 0;
    };

    img.bytes.assign(fileSize, 0);
    std::memcpy(img.bytes.data(), "FORM", 4);
    Put32(img.bytes, 4, fileSize - 8);
    for (size_t i = 0; i < slots.size(); ++i) {
        const WadChunkInfo& c = img.chunks[i];
        Put32(img.bytes, c.header, c.tag);
        Put32(img.bytes, c.header + 4, c.length);
        if (c.length) std::memcpy(&img.bytes[c.payload], built[i].bytes.data(), c.length);
        for (const CWadPayload::Fixup& f : built[i].fixups) {
            if (static_cast<uint64_t>(f.at) + 4 > c.length) Fail("fix-up past its payload");
            if (f.resolve) {
                int64_t v = static_cast<int64_t>(resolve(f.target, i)) + f.addend;
                if (v < 0 || v > 0xFFFFFFFFll) Fail("fixed-up offset out of range");
                Put32(img.bytes, c.payload + f.at, static_cast<uint32_t>(v));
            }
            img.fields.push_back({static_cast<uint32_t>(i), c.payload + f.at, f.field});
        }
    }

    // Occurrence chains. VARI: the occurrence is the instruction and its next
    // word holds the signed distance to the next one in the low 28 bits (29
    // below version 15), its other bits kept. FUNC: the distance is the whole
    // word; below 15 the occurrence is the instruction and the word follows
    // it, from 15 on the occurrence is that word itself.
    const bool modern = m_version >= 15;
    std::set<uint32_t> linkWords;
    for (const SlotChains& sc : chainSets) {
        const WadChunkInfo& c = img.chunks[sc.slot];
        const uint32_t bits = sc.funcs ? 32 : (modern ? 28 : 29);
        const int32_t wordOffset = (sc.funcs && modern) ? 0 : 4;
        const int32_t occOffset = (sc.funcs && modern) ? 4 : 0;
        for (const Chain& ch : sc.chains) {
            WadChainInfo info{sc.slot, c.payload + ch.countAt, c.payload + ch.firstAt, bits, wordOffset, {}};
            for (const WadRef& r : ch.occurrences) {
                if (r.blob >= m_blobs.size() || static_cast<uint64_t>(r.offset) + 8 > m_blobs[r.blob].size())
                    Fail("occurrence is not an instruction with an operand inside its blob");
                info.occurrences.push_back(static_cast<uint32_t>(resolve(WadTarget::Blob(r), sc.slot) + occOffset));
            }
            if (!info.occurrences.empty()) Put32(img.bytes, info.firstAt, info.occurrences[0]);
            for (size_t k = 0; k < info.occurrences.size(); ++k) {
                const uint32_t word = info.occurrences[k] + wordOffset;
                if (!linkWords.insert(word).second) Fail("two chain occurrences share one operand word");
                const int64_t d = k + 1 < info.occurrences.size()
                                      ? static_cast<int64_t>(info.occurrences[k + 1]) - info.occurrences[k]
                                      : 0;
                uint32_t v;
                if (bits == 32) {
                    v = static_cast<uint32_t>(d);
                } else {
                    const int64_t lim = int64_t(1) << (bits - 1);
                    if (d < -lim || d >= lim) Fail("chain distance does not fit its bits");
                    const uint32_t mask = (1u << bits) - 1;
                    v = (Get32(img.bytes, word) & ~mask) | (static_cast<uint32_t>(d) & mask);
                }
                Put32(img.bytes, word, v);
            }
            img.chains.push_back(std::move(info));
        }
    }
    return img;
}

bool Wad_WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        error = "cannot write " + tmp + ": " + std::strerror(errno);
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) {
        error = "cannot write " + tmp + ": " + std::strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + tmp + " to " + path + ": " + std::strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}
