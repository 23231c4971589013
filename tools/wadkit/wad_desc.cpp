// Description-file reader: collects every directive first (an included file's
// in place of its include), then resolves code entries' names and adds the
// chunks to the writers in the order each chunk was first mentioned.
#include "wad_desc.h"
#include "asm.h"
#include "quoted_text.h"
#include "runner/sprite/skeleton_scramble.h"

#include <cstring>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

namespace {

struct Token {
    std::string text;
    size_t eq = std::string::npos;  // '=' in the unquoted part: key=value
    bool quoted = false;
    std::string Key() const { return text.substr(0, eq); }
    std::string Value() const { return text.substr(eq + 1); }
};

struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An error whose text already says where it happened.
struct PlacedError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Bad(const std::string& what) { throw ParseError(what); }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::vector<Token> Tokenize(std::string_view line) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size() || line[i] == '#') break;
        Token t;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            char c = line[i++];
            if (c == '=' && !t.quoted && t.eq == std::string::npos) t.eq = t.text.size();
            if (c != '"') {
                t.text += c;
                continue;
            }
            t.quoted = true;
            std::string error;
            if (!Wadkit_ReadQuoted(line, i, t.text, error)) Bad(error);
        }
        out.push_back(std::move(t));
    }
    return out;
}

int64_t Int(const std::string& s, int64_t lo, int64_t hi) {
    const char* p = s.c_str();
    bool neg = *p == '-';
    if (neg) ++p;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    if (!*p || HexDigit(*p) < 0 || HexDigit(*p) >= base) Bad("\"" + s + "\" is not a number");
    errno = 0;
    char* end = nullptr;
    unsigned long long u = std::strtoull(p, &end, base);
    if (*end || errno == ERANGE || u > 0x7FFFFFFFFFFFFFFFull) Bad("\"" + s + "\" is not a number");
    int64_t v = neg ? -static_cast<int64_t>(u) : static_cast<int64_t>(u);
    if (v < lo || v > hi) Bad("\"" + s + "\" is out of range");
    return v;
}

uint32_t U32(const std::string& s) { return static_cast<uint32_t>(Int(s, 0, 0xFFFFFFFFll)); }
int32_t I32(const std::string& s) { return static_cast<int32_t>(Int(s, INT32_MIN, INT32_MAX)); }
uint64_t U64(const std::string& s) {
    if (!s.empty() && s[0] != '-') {
        const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
        if (hex && s.size() <= 18) {
            uint64_t v = 0;
            for (size_t i = 2; i < s.size(); ++i) {
                int d = HexDigit(s[i]);
                if (d < 0) Bad("\"" + s + "\" is not a number");
                v = v * 16 + d;
            }
            return v;
        }
    }
    return static_cast<uint64_t>(Int(s, INT64_MIN, INT64_MAX));
}

float F32(const std::string& s) {
    char* end = nullptr;
    errno = 0;
    float f = std::strtof(s.c_str(), &end);
    if (s.empty() || *end || errno == ERANGE || !std::isfinite(f)) Bad("\"" + s + "\" is not a number");
    return f;
}

// "-" (unquoted) is no string.
std::optional<std::string> OptText(const Token& t) {
    if (!t.quoted && t.text == "-") return std::nullopt;
    return t.text;
}

// "NAME -": the directive keeps an empty slot so later indices still match.
bool EmptySlot(const std::vector<Token>& t) { return t.size() == 2 && !t[1].quoted && t[1].text == "-"; }

// A line holding only the word "end" (and perhaps a comment) closes an
// assembly block; anything else is assembly text, checked by the assembler.
bool IsEndLine(std::string_view line) {
    try {
        const std::vector<Token> t = Tokenize(line);
        return t.size() == 1 && !t[0].quoted && t[0].text == "end";
    } catch (const ParseError&) {
        return false;
    }
}

std::vector<std::string> SplitOn(const std::string& s, char separator) {
    std::vector<std::string> parts;
    if (s.empty()) return parts;
    size_t from = 0;
    for (;;) {
        size_t c = s.find(separator, from);
        parts.push_back(s.substr(from, c - from));
        if (c == std::string::npos) break;
        from = c + 1;
    }
    return parts;
}

std::vector<std::string> SplitComma(const std::string& s) { return SplitOn(s, ','); }

// Hex bytes ("c0ff00", any even number of digits) or 0x-prefixed 32-bit
// little-endian words ("0xC0050000").
void AppendHex(std::vector<uint8_t>& out, const std::string& s) {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        uint32_t w = U32(s);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
        return;
    }
    if (s.size() % 2) Bad("hex bytes \"" + s + "\" have an odd number of digits");
    for (size_t i = 0; i < s.size(); i += 2) {
        int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0) Bad("\"" + s + "\" is not hex");
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
}

// `where` says where a directive stands: "line N", or "FILE line N" in an
// included file.
struct BlobUse {
    std::string name;
    std::string where;
};

struct Occ {
    std::string blob;
    uint32_t offset;
    std::string where;
};

std::vector<Occ> ParseOccurrences(const std::string& list, const std::string& where) {
    std::vector<Occ> out;
    for (const std::string& part : SplitComma(list)) {
        size_t c = part.rfind(':');
        if (c == std::string::npos || c == 0) Bad("occurrence \"" + part + "\" is not BLOB:OFFSET");
        out.push_back({part.substr(0, c), U32(part.substr(c + 1)), where});
    }
    return out;
}

std::vector<int32_t> IntList(const std::string& s) {
    std::vector<int32_t> out;
    for (const std::string& part : SplitComma(s)) out.push_back(I32(part));
    return out;
}

class CReader {
public:
    CReader(std::string baseDir, const WadDescOptions& options, WadDescription& out)
        : m_base(std::move(baseDir)), m_descOptions(options), m_out(out) {}

    // The lines of one file; `file` is empty for the description itself.
    void Text(std::string_view text, const std::string& file);
    void Finish();

private:
    void Need(const std::vector<Token>& t, size_t min, size_t max, const char* usage) {
        if (t.size() < min || t.size() > max) Bad(std::string("usage: ") + usage);
    }
    void Mention(const std::string& key) {
        m_onlyForAsm.erase(key);
        for (const std::string& k : m_order)
            if (k == key) return;
        m_order.push_back(key);
    }
    // The chunks an assembly block may need; left out when it refers to nothing.
    void MentionForAsm(const std::string& key) {
        for (const std::string& k : m_order)
            if (k == key) return;
        m_order.push_back(key);
        m_onlyForAsm.insert(key);
    }
    void MentionSide(const std::string& key) {
        for (const std::string& k : m_sideOrder)
            if (k == key) return;
        m_sideOrder.push_back(key);
    }
    void Line(const std::vector<Token>& t);
    void Room(const std::vector<Token>& t);
    void Layer(const std::vector<Token>& t);
    void Tileset(const std::vector<Token>& t);
    void ParticleEmitter(const std::vector<Token>& t);
    void ParticleSystem(const std::vector<Token>& t);
    void Path(const std::vector<Token>& t);
    void Shader(const std::vector<Token>& t);
    void Timeline(const std::vector<Token>& t);
    void Object(const std::vector<Token>& t);
    void Sprite(const std::vector<Token>& t);
    void Font(const std::vector<Token>& t);
    void Glyph(const std::vector<Token>& t);
    // The lines up to "end" are the assembly text of the blob `name`.
    void OpenAsm(const std::string& name, int line, const std::string& file);
    void AddAsmBlobs(CWadWriter& w, std::vector<WadVariable>& vars, std::vector<WadFunction>& funcs);
    void Include(const std::string& path);
    // A file named by a description: absolute, beside it or in an include folder.
    std::string FindFile(const std::string& path);
    // Sets a code index now when it is a number, else once the code entry of
    // that name is known.
    void CodeIndex(const std::string& text, int64_t lo, int64_t hi, std::function<void(int64_t)> set);
    // The same for an object index given by an object's name.
    void ObjectIndex(const std::string& text, std::function<void(int64_t)> set);
    void Asset(const char* kind, const std::string& name, size_t index) {
        m_out.assets.push_back({kind, name, static_cast<int32_t>(index), m_where});
    }
    std::vector<WadRef> Resolve(const std::vector<Occ>& occ);
    uint32_t BlobId(const std::string& name, const std::string& where);
    std::vector<uint8_t> ReadFile(const std::string& path);
    // A skeletal sprite's blob of version 2 from a JSON and an atlas file and
    // the sizes of its texture records, texts scrambled.
    void SkeletalPayload(std::vector<uint8_t>& out, const std::string& value);
    std::string InBase(const std::string& path) const {
        return (!path.empty() && path[0] == '/') || m_base.empty() ? path : m_base + "/" + path;
    }

    // A blob given as assembly text: its lines follow the directive at
    // `line` of `file` ("" for the description itself).
    struct AsmBlock {
        std::string name;
        std::string text;
        std::string file;
        int line;
    };

    // A code index given by a code entry's name.
    struct CodeName {
        std::string name;
        std::string where;
        std::function<void(int64_t)> set;
    };

    std::string m_base;  // folder of the file being read
    const WadDescOptions& m_descOptions;
    WadDescription& m_out;
    std::string m_where;                 // the line being read
    std::string m_file;                  // the file being read ("" for the description)
    int m_line = 0;
    std::vector<std::string> m_reading;  // the files being read, outermost first
    std::vector<CodeName> m_codeNames;
    std::vector<CodeName> m_objectNames;
    std::vector<std::string> m_order, m_sideOrder;
    std::optional<WadHeader> m_header;
    std::optional<uint8_t> m_version;
    WadOptions m_options;
    WadLanguages m_langs;
    std::vector<WadScript> m_scripts;
    std::vector<uint32_t> m_glob;
    std::vector<WadRoom> m_rooms;
    std::vector<WadTileset> m_tilesets;
    std::vector<WadPath> m_paths;
    std::vector<WadParticleEmitter> m_particleEmitters;
    std::vector<WadParticleSystem> m_particleSystems;
    std::vector<WadEffectKind> m_effectKinds;
    WadTags m_tags;
    std::vector<WadCurve> m_curves;
    std::vector<WadSequence> m_sequences;
    // Sequences written only inside sprites (`sequence NAME sprite=1`), by name.
    std::vector<WadSequence> m_spriteSequences;
    std::vector<std::pair<size_t, std::string>> m_spriteSequenceUses;  // sprite slot, sequence name
    // The sequence the seq_ lines add to, and the path of indexes to the last
    // track at each depth.
    WadSequence* m_sequence = nullptr;
    std::vector<size_t> m_trackPath;
    void Curve(const std::vector<Token>& t);
    void Sequence(const std::vector<Token>& t);
    // uilayer and the ui_* lines: a UI layer and the nodes below it.
    void UILayerLine(const std::vector<Token>& t);
    void UINodeLine(const std::string& d, const std::vector<Token>& t);
    WadUINode& UINodeAt(size_t layer, const std::vector<size_t>& path);
    std::vector<WadUILayer> m_uiLayers;
    std::vector<WadExtension> m_extensions;
    void ExtensionLine(const std::string& d, const std::vector<Token>& t);
    // The child index of the last panel at each depth below the last layer.
    std::vector<size_t> m_uiPath;
    void SequenceLine(const std::string& d, const std::vector<Token>& t);
    WadSequence& CurrentSequence(const std::string& d) {
        if (!m_sequence) Bad(d + " needs a sequence line before it");
        return *m_sequence;
    }
    WadSeqTrack& TrackAt(size_t depth) {
        WadSequence& s = CurrentSequence("seq_key");
        if (m_trackPath.size() <= depth) Bad("no track at that depth yet");
        WadSeqTrack* t = &s.tracks.at(m_trackPath[0]);
        for (size_t d = 1; d <= depth; ++d) t = &t->children.at(m_trackPath[d]);
        return *t;
    }
    const WadCurve& NamedCurve(const std::string& name) {
        for (const WadCurve& c : m_curves)
            if (c.name && *c.name == name) return c;
        Bad("no curve named \"" + name + "\"");
    }
    std::vector<WadShader> m_shaders;
    std::vector<WadTimeline> m_timelines;
    std::vector<WadObject> m_objects;
    std::vector<WadTexturePage> m_pages;
    std::vector<WadSound> m_sounds;
    std::vector<WadAudioGroup> m_audioGroups;
    // The default group a sound with file= added for its data to load into;
    // the first audio_group line takes its place.
    bool m_implicitGroup = false;
    std::vector<std::optional<std::vector<uint8_t>>> m_audio;
    // One sound's encoded bytes: wav=RATE,CHANNELS,BITS,FRAMES, file=PATH or hex=HEX.
    std::optional<std::vector<uint8_t>> SoundBytes(const std::string& k, const std::string& v) {
        if (k == "wav") {
            const std::vector<int32_t> a = IntList(v);
            if (a.size() != 4 || a[0] < 0 || a[1] < 1 || a[1] > 8 || (a[2] != 8 && a[2] != 16) || a[3] < 0)
                Bad("wav=RATE,CHANNELS,BITS,FRAMES with 8 or 16 bits");
            return Wad_MakeWav(uint32_t(a[0]), uint16_t(a[1]), uint16_t(a[2]), uint32_t(a[3]));
        }
        if (k == "file") return ReadFile(v);
        if (k == "hex") {
            std::vector<uint8_t> b;
            AppendHex(b, v);
            return b;
        }
        Bad("a sound is wav=RATE,CHANNELS,BITS,FRAMES, file=PATH or hex=HEX");
        return std::nullopt;
    }
    std::vector<WadPageEntry> m_entries;
    std::vector<WadEmbeddedImage> m_embedded;
    std::vector<WadTextureGroup> m_textureGroups;
    uint32_t m_textureGroupVersion = 1;
    std::vector<WadSprite> m_sprites;
    std::vector<WadFont> m_fonts;
    uint32_t m_embeddedVersion = 1;
    std::vector<std::pair<WadCodeEntry, BlobUse>> m_code;
    std::vector<std::pair<WadVariable, std::vector<Occ>>> m_vars;
    std::optional<uint32_t> m_variCounts[3];
    std::vector<std::pair<WadFunction, std::vector<Occ>>> m_funcs;
    std::map<std::string, std::vector<uint8_t>> m_blobs;
    std::vector<AsmBlock> m_asm;
    bool m_inAsm = false;  // the lines read are the text of m_asm.back()
    std::set<std::string> m_onlyForAsm;
    std::map<std::string, uint32_t> m_blobIds;
    std::vector<std::pair<std::string, CWadPayload>> m_raw;
    std::vector<std::optional<std::vector<WadLineEntry>>> m_lines;
    std::vector<std::optional<std::string>> m_sources;
    std::vector<std::string> m_instances;
};

void CReader::Text(std::string_view text, const std::string& file) {
    int line = 0;
    size_t from = 0;
    while (from <= text.size()) {
        size_t nl = text.find('\n', from);
        std::string_view l = text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
        ++line;
        m_where = (file.empty() ? "" : file + " ") + "line " + std::to_string(line);
        m_file = file;
        m_line = line;
        if (m_inAsm) {
            if (IsEndLine(l)) {
                m_inAsm = false;
            } else {
                m_asm.back().text.append(l);
                m_asm.back().text += '\n';
            }
            if (nl == std::string_view::npos) break;
            from = nl + 1;
            continue;
        }
        try {
            std::vector<Token> tokens = Tokenize(l);
            if (!tokens.empty()) Line(tokens);
        } catch (const PlacedError&) {
            throw;
        } catch (const std::runtime_error& e) {
            throw PlacedError(m_where + ": " + e.what());
        }
        if (nl == std::string_view::npos) break;
        from = nl + 1;
    }
    if (m_inAsm) {
        const AsmBlock& b = m_asm.back();
        throw PlacedError((file.empty() ? "" : file + " ") + "line " + std::to_string(b.line) + ": the assembly of \"" +
                          b.name + "\" has no \"end\" line");
    }
}

void CReader::OpenAsm(const std::string& name, int line, const std::string& file) {
    for (const AsmBlock& b : m_asm)
        if (b.name == name) Bad("blob \"" + name + "\" is already given as assembly");
    m_asm.push_back({name, "", file, line});
    m_inAsm = true;
    MentionForAsm("VARI");
    MentionForAsm("FUNC");
}

// Assembled once the version is known (older versions number opcodes
// differently); their variables and functions join the description's.
void CReader::AddAsmBlobs(CWadWriter& w, std::vector<WadVariable>& vars, std::vector<WadFunction>& funcs) {
    const uint8_t version = m_version ? *m_version : m_header ? m_header->version : w.Version();
    for (const AsmBlock& b : m_asm) {
        auto where = [&b](size_t n) {
            return (b.file.empty() ? "" : b.file + " ") + "line " + std::to_string(b.line + static_cast<int>(n));
        };
        if (m_blobs.count(b.name)) Bad(where(0) + ": blob \"" + b.name + "\" is given both as hex and as assembly");
        AsmOptions options = Asm_WriterOptions(w, version < 15);
        options.where = where;
        m_blobIds[b.name] = Asm_AddBlob(w, Asm_Assemble(b.text, options), vars, funcs);
    }
}

// The file's lines stand in place of the include; relative paths name a file
// beside the including one, else in the include folders in order.
std::string CReader::FindFile(const std::string& path) {
    namespace fs = std::filesystem;
    std::string found;
    std::error_code ec;
    if (!path.empty() && path[0] == '/') {
        found = path;
    } else {
        std::vector<std::string> dirs{m_base.empty() ? "." : m_base};
        dirs.insert(dirs.end(), m_descOptions.includeDirs.begin(), m_descOptions.includeDirs.end());
        for (const std::string& dir : dirs) {
            const std::string candidate = (fs::path(dir) / path).lexically_normal().string();
            if (fs::is_regular_file(candidate, ec)) {
                found = candidate;
                break;
            }
        }
    }
    if (found.empty() || !fs::is_regular_file(found, ec)) Bad("cannot find included file \"" + path + "\"");
    return found;
}

void CReader::Include(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string found = FindFile(path);
    const std::string key = fs::weakly_canonical(found, ec).string();
    for (const std::string& open : m_reading)
        if (open == key) Bad("\"" + path + "\" includes itself");
    std::ifstream in(found, std::ios::binary);
    if (!in) Bad("cannot read " + found);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    const std::string base = m_base, where = m_where, file = m_file;
    const int line = m_line;
    const size_t slash = found.rfind('/');
    m_base = slash == std::string::npos ? "." : found.substr(0, slash);
    m_reading.push_back(key);
    Text(text, found);
    m_reading.pop_back();
    m_base = base;
    m_where = where;
    m_file = file;
    m_line = line;
}

void CReader::CodeIndex(const std::string& text, int64_t lo, int64_t hi, std::function<void(int64_t)> set) {
    const bool number = !text.empty() && ((text[0] >= '0' && text[0] <= '9') || text[0] == '-');
    if (number) set(Int(text, lo, hi));
    else m_codeNames.push_back({text, m_where, std::move(set)});
}

void CReader::ObjectIndex(const std::string& text, std::function<void(int64_t)> set) {
    const bool number = !text.empty() && ((text[0] >= '0' && text[0] <= '9') || text[0] == '-');
    if (number) set(Int(text, INT32_MIN, INT32_MAX));
    else m_objectNames.push_back({text, m_where, std::move(set)});
}

// extension NAME|- [origin=O] [version=V] [extra=X]; ext_file NAME|-
// [kind=K] [init=I] [final=F]; ext_function NAME|- [id=N] [kind=K]
// [result=R] [external=E] [args=T,T,...]; ext_option NAME|- [value=TEXT]
// [base64=B64] [type=T]. Each file, function and option belongs to the last
// package (and file) above it; a text written "-" is no text.
void CReader::ExtensionLine(const std::string& d, const std::vector<Token>& t) {
    Need(t, 2, SIZE_MAX, "extension line: NAME|- [key=value...]");
    const bool empty = EmptySlot(t);
    auto text = [](const Token& k) {
        const std::string v = k.Value();
        return (!k.quoted && v == "-") ? std::nullopt : std::optional<std::string>(v);
    };
    auto pairs = [&](auto each) {
        for (size_t i = 2; i < t.size(); ++i) {
            if (t[i].eq == std::string::npos) Bad(d + " takes key=value options after the name");
            each(t[i].Key(), t[i]);
        }
    };
    if (d == "extension") {
        WadExtension& e = m_extensions.emplace_back();
        e.empty = empty;
        e.name = t[1].text;
        pairs([&](const std::string& k, const Token& v) {
            if (k == "origin") e.origin = text(v);
            else if (k == "version") e.version = text(v);
            else if (k == "extra") e.extraName = text(v);
            else Bad("unknown extension key \"" + k + "\"");
        });
        return;
    }
    if (m_extensions.empty() || m_extensions.back().empty) Bad(d + " needs an extension line before it");
    WadExtension& e = m_extensions.back();
    if (d == "ext_file") {
        WadExtensionFile& f = e.files.emplace_back();
        f.empty = empty;
        f.name = t[1].text;
        pairs([&](const std::string& k, const Token& v) {
            if (k == "kind") f.kind = I32(v.Value());
            else if (k == "init") f.initName = text(v);
            else if (k == "final") f.finalName = text(v);
            else Bad("unknown ext_file key \"" + k + "\"");
        });
    } else if (d == "ext_function") {
        if (e.files.empty() || e.files.back().empty) Bad("ext_function needs an ext_file line before it");
        WadExtensionFunction& fn = e.files.back().functions.emplace_back();
        fn.empty = empty;
        fn.name = t[1].text;
        fn.externalName = t[1].text;
        pairs([&](const std::string& k, const Token& v) {
            if (k == "id") fn.id = I32(v.Value());
            else if (k == "kind") fn.kind = I32(v.Value());
            else if (k == "result") fn.resultType = I32(v.Value());
            else if (k == "external") fn.externalName = text(v);
            else if (k == "args") {
                fn.argTypes.clear();
                for (const std::string& a : SplitComma(v.Value())) fn.argTypes.push_back(I32(a));
            } else Bad("unknown ext_function key \"" + k + "\"");
        });
    } else if (d == "ext_option") {
        WadExtensionOption& o = e.options.emplace_back();
        o.empty = empty;
        o.name = t[1].text;
        pairs([&](const std::string& k, const Token& v) {
            if (k == "value") o.value = Wad_Base64(v.Value());
            else if (k == "base64") o.value = text(v);
            else if (k == "type") o.type = I32(v.Value());
            else Bad("unknown ext_option key \"" + k + "\"");
        });
    } else {
        Bad("unknown line \"" + d + "\"");
    }
}

void CReader::Line(const std::vector<Token>& t) {
    const std::string& d = t[0].text;
    if (d == "include") {
        Need(t, 2, 2, "include PATH");
        Include(t[1].text);
    } else if (d == "version") {
        Need(t, 2, 2, "version N");
        m_version = static_cast<uint8_t>(Int(t[1].text, 0, 255));
    } else if (d == "header") {
        WadHeader h;
        for (size_t i = 1; i < t.size(); ++i) {
            if (t[i].eq == std::string::npos) Bad("header takes key=value pairs");
            const std::string k = t[i].Key(), v = t[i].Value();
            const std::optional<std::string> text =
                (!t[i].quoted && v == "-") ? std::nullopt : std::optional<std::string>(v);
            if (k == "version") h.version = static_cast<uint8_t>(Int(v, 0, 255));
            else if (k == "quiet") h.quiet = static_cast<uint8_t>(Int(v, 0, 255));
            else if (k == "config") h.config = text;
            else if (k == "project") h.project = text;
            else if (k == "display") h.display = text;
            else if (k == "game_id") h.gameId = U32(v);
            else if (k == "last_instance") h.lastInstanceId = U32(v);
            else if (k == "last_tile") h.lastTileId = U32(v);
            else if (k == "width") h.width = U32(v);
            else if (k == "height") h.height = U32(v);
            else if (k == "flags") h.flags = U32(v);
            else if (k == "speed") h.gameSpeed = F32(v);
            else if (k == "value112") h.value112 = U64(v);
            else if (k == "rooms") {
                h.rooms.clear();
                for (const std::string& r : SplitComma(v)) h.rooms.push_back(U32(r));
            } else Bad("unknown header key \"" + k + "\"");
        }
        if (m_header) Bad("a second header");
        m_header = h;
        Mention("GEN8");
    } else if (d == "options") {
        for (size_t i = 1; i < t.size(); ++i) {
            if (t[i].eq == std::string::npos) Bad("options takes key=value pairs");
            const std::string k = t[i].Key(), v = t[i].Value();
            if (k == "flags") m_options.flags = U64(v);
            else if (k == "colour") m_options.backgroundColour = U32(v);
            else if (k == "marker") m_options.marker = I32(v);
            else if (k == "format") m_options.formatVersion = I32(v);
            else Bad("unknown options key \"" + k + "\"");
        }
        Mention("OPTN");
    } else if (d == "constant") {
        Need(t, 3, 3, "constant NAME VALUE");
        m_options.constants.emplace_back(t[1].text, t[2].text);
        Mention("OPTN");
    } else if (d == "lang_entries") {
        m_langs.entries.clear();
        for (size_t i = 1; i < t.size(); ++i) m_langs.entries.push_back(OptText(t[i]));
        Mention("LANG");
    } else if (d == "language") {
        Need(t, 3, SIZE_MAX, "language NAME REGION TEXT...");
        WadLanguage l{OptText(t[1]), OptText(t[2]), {}};
        for (size_t i = 3; i < t.size(); ++i) l.texts.push_back(OptText(t[i]));
        if (l.texts.size() != m_langs.entries.size()) Bad("a language needs one text per lang_entries name");
        m_langs.languages.push_back(std::move(l));
        Mention("LANG");
    } else if (d == "script") {
        if (EmptySlot(t)) {
            WadScript s;
            s.empty = true;
            m_scripts.push_back(s);
        } else {
            Need(t, 3, 4, "script NAME CODEINDEX [constructor] | script -");
            WadScript s;
            s.name = t[1].text;
            if (t.size() == 4) {
                if (t[3].text != "constructor") Bad("usage: script NAME CODEINDEX [constructor]");
                s.constructor = true;
            }
            const size_t i = m_scripts.size();
            m_scripts.push_back(s);
            Asset("script", s.name, i);
            CodeIndex(t[2].text, 0, 0x7FFFFFFF, [this, i](int64_t v) { m_scripts[i].codeIndex = uint32_t(v); });
        }
        Mention("SCPT");
    } else if (d == "room") {
        Room(t);
        Mention("ROOM");
    } else if (d == "layer") {
        Layer(t);
    } else if (d == "tileset") {
        Tileset(t);
        Mention("BGND");
    } else if (d == "particle_emitter") {
        ParticleEmitter(t);
        Mention("PSEM");
    } else if (d == "particle_system") {
        ParticleSystem(t);
        Mention("PSYS");
    } else if (d == "effect_kind") {
        // effect_kind NAME ["INFO"] | effect_kind -: a FEDS entry.
        if (t.size() < 2 || t.size() > 3) Bad("usage: effect_kind NAME [\"INFO\"] | effect_kind -");
        WadEffectKind& k = m_effectKinds.emplace_back();
        if (EmptySlot(t)) k.empty = true;
        else {
            k.name = t[1].text;
            if (t.size() == 3) k.info = t[2].text;
        }
        Mention("FEDS");
    } else if (d == "path") {
        Path(t);
        Mention("PATH");
    } else if (d.rfind("shader", 0) == 0) {
        Shader(t);
        Mention("SHDR");
    } else if (d == "timeline") {
        Timeline(t);
        Mention("TMLN");
    } else if (d == "tag_list") {
        for (size_t i = 1; i < t.size(); ++i) m_tags.tags.push_back(t[i].text);
        Mention("TAGS");
    } else if (d == "asset_tags") {
        if (t.size() < 3) Bad("usage: asset_tags KIND INDEX TAG...");
        WadTagRecord& r = m_tags.records.emplace_back();
        r.key = uint32_t(Int(t[1].text, 0, 255)) << 24 | uint32_t(Int(t[2].text, 0, 0xFFFFFF));
        for (size_t i = 3; i < t.size(); ++i) r.tags.push_back(t[i].text);
        Mention("TAGS");
    } else if (d == "curve") {
        Curve(t);
    } else if (d == "extension" || d.rfind("ext_", 0) == 0) {
        ExtensionLine(d, t);
        Mention("EXTN");
    } else if (d == "uilayer") {
        UILayerLine(t);
        Mention("UILR");
    } else if (d.rfind("ui_", 0) == 0) {
        UINodeLine(d, t);
    } else if (d == "sequence") {
        Sequence(t);
    } else if (d.rfind("seq_", 0) == 0) {
        SequenceLine(d, t);
    } else if (d == "tags_version") {
        if (t.size() != 2) Bad("usage: tags_version N");
        m_tags.version = U32(t[1].text);
        Mention("TAGS");
    } else if (d == "sprite") {
        Sprite(t);
    } else if (d == "font") {
        Font(t);
    } else if (d == "glyph") {
        Glyph(t);
    } else if (d == "object") {
        Object(t);
        Mention("OBJT");
    } else if (d == "glob") {
        for (size_t i = 1; i < t.size(); ++i) {
            const size_t at = m_glob.size();
            m_glob.push_back(0);
            CodeIndex(t[i].text, 0, 0xFFFFFFFFll, [this, at](int64_t v) { m_glob[at] = uint32_t(v); });
        }
        Mention("GLOB");
    } else if (d == "blob") {
        Need(t, 2, SIZE_MAX, "blob NAME HEX...");
        std::vector<uint8_t>& b = m_blobs[t[1].text];
        for (size_t i = 2; i < t.size(); ++i) AppendHex(b, t[i].text);
    } else if (d == "asm") {
        Need(t, 2, 2, "asm NAME, then the assembly and a line \"end\"");
        OpenAsm(t[1].text, m_line, m_file);
    } else if (d == "code") {
        Need(t, 2, SIZE_MAX, "code NAME [blob=B] [locals=N] [args=N] [flags=N] [start=N] [asm]");
        WadCodeEntry e;
        e.name = t[1].text;
        BlobUse use{"", m_where};
        const bool assembly = t.size() > 2 && !t.back().quoted && t.back().text == "asm";
        for (size_t i = 2; i < t.size() - (assembly ? 1 : 0); ++i) {
            if (t[i].eq == std::string::npos) Bad("code takes key=value options after the name, and asm last");
            const std::string k = t[i].Key(), v = t[i].Value();
            if (k == "blob") use.name = v;
            else if (k == "locals") e.locals = static_cast<uint16_t>(Int(v, 0, 0xFFFF));
            else if (k == "args") e.args = static_cast<uint16_t>(Int(v, 0, 0x1FFF));
            else if (k == "flags") e.flags = static_cast<uint8_t>(Int(v, 0, 7));
            else if (k == "start") e.start = U32(v);
            else Bad("unknown code key \"" + k + "\"");
        }
        if (assembly) {
            if (!use.name.empty()) Bad("code with asm takes no blob: its blob is the assembly that follows");
            use.name = e.name;
            OpenAsm(e.name, m_line, m_file);
        }
        m_code.emplace_back(std::move(e), use);
        Mention("CODE");
    } else if (d == "var") {
        Need(t, 2, SIZE_MAX, "var NAME [kind=N] [id=N] [at=BLOB:OFF,...]");
        WadVariable v;
        v.name = t[1].text;
        std::vector<Occ> occ;
        for (size_t i = 2; i < t.size(); ++i) {
            if (t[i].eq == std::string::npos) Bad("var takes key=value options after the name");
            const std::string k = t[i].Key(), val = t[i].Value();
            if (k == "kind") v.kind = I32(val);
            else if (k == "id") v.id = I32(val);
            else if (k == "at") occ = ParseOccurrences(val, m_where);
            else Bad("unknown var key \"" + k + "\"");
        }
        m_vars.emplace_back(std::move(v), std::move(occ));
        Mention("VARI");
    } else if (d == "vari_counts") {
        Need(t, 4, 4, "vari_counts GLOBALS INSTANCES THIRD");
        for (int i = 0; i < 3; ++i) m_variCounts[i] = U32(t[i + 1].text);
        Mention("VARI");
    } else if (d == "func") {
        Need(t, 2, 3, "func NAME [at=BLOB:OFF,...]");
        WadFunction f;
        f.name = t[1].text;
        std::vector<Occ> occ;
        if (t.size() == 3) {
            if (t[2].eq == std::string::npos || t[2].Key() != "at") Bad("usage: func NAME [at=BLOB:OFF,...]");
            occ = ParseOccurrences(t[2].Value(), m_where);
        }
        m_funcs.emplace_back(std::move(f), std::move(occ));
        Mention("FUNC");
    } else if (d == "texture_page") {
        WadTexturePage page;
        for (size_t i = 1; i < t.size(); ++i) {
            if (t[i].eq == std::string::npos) Bad("texture_page takes key=value options");
            const std::string k = t[i].Key(), v = t[i].Value();
            if (k == "file") page.data = ReadFile(v);
            else if (k == "flags") page.flags = U32(v);
            else if (k == "mips") page.mipLevels = U32(v);
            else if (k == "width") page.width = U32(v);
            else if (k == "height") page.height = U32(v);
            else if (k == "group_file") page.groupFile = U32(v);
            else if (k == "length") page.dataLength = U32(v);
            else Bad("unknown texture_page key \"" + k + "\"");
        }
        m_pages.push_back(std::move(page));
        Mention("TXTR");
    } else if (d == "sound") {
        Need(t, 2, 8, "sound NAME|- [kind=K] [file=F] [gain=G] [group=N] [index=I] [duration=S]");
        WadSound snd;
        snd.empty = t[1].text == "-";
        snd.name = t[1].text;
        bool hasKind = false, hasDuration = false, placed = false;
        for (size_t i = 2; i < t.size(); ++i) {
            if (t[i].eq == std::string::npos) Bad("sound takes key=value options");
            const std::string k = t[i].Key(), v = t[i].Value();
            if (k == "kind") snd.kind = I32(v), hasKind = true;
            else if (k == "file") snd.file = v;
            else if (k == "gain") snd.gain = F32(v);
            else if (k == "group") snd.group = I32(v), placed = true;
            else if (k == "index") snd.index = I32(v), placed = true;
            else if (k == "duration") snd.duration = F32(v), hasDuration = true;
            else Bad("unknown sound key \"" + k + "\"");
        }
        // A streamed sound's file= is the name of a file beside the data
        // file; any other sound's file= is read here and its bytes become the
        // sound's data: the next AUDO block, its kind and length from the file.
        if (!snd.empty && !snd.file.empty() && snd.kind != 100) {
            if (placed) Bad("a sound with file= takes its data from the file: leave out group= and index=");
            std::vector<uint8_t> bytes = ReadFile(snd.file);
            WadSoundFileInfo info;
            if (!Wad_SoundFileInfo(bytes, info)) Bad("\"" + snd.file + "\" is neither a WAV nor an Ogg Vorbis file");
            if (!hasKind) snd.kind = info.kind;
            if (!hasDuration) snd.duration = info.duration;
            snd.group = 0;
            snd.index = static_cast<int32_t>(m_audio.size());
            m_audio.push_back(std::move(bytes));
        }
        const bool data = !snd.empty && !snd.file.empty() && snd.kind != 100;
        if (!snd.empty) Asset("sound", snd.name, m_sounds.size());
        m_sounds.push_back(std::move(snd));
        Mention("SOND");
        if (data && m_audioGroups.empty()) {
            // The data file's own sounds are group 0's, which the runner makes
            // only from an AGRP entry: without one they would never load.
            m_audioGroups.push_back({false, "audiogroup_default", "audiogroup_default.dat"});
            m_implicitGroup = true;
            Mention("AGRP");
        }
        if (data) Mention("AUDO");
    } else if (d == "audio_group") {
        Need(t, 2, 3, "audio_group NAME|- [file=F]");
        WadAudioGroup g;
        g.empty = t[1].text == "-";
        g.name = t[1].text;
        g.file = g.name + ".dat";
        if (t.size() == 3) {
            if (t[2].Key() != "file") Bad("audio_group takes file=F");
            g.file = t[2].Value();
        }
        if (m_implicitGroup) m_audioGroups.clear();
        m_implicitGroup = false;
        m_audioGroups.push_back(std::move(g));
        Mention("AGRP");
    } else if (d == "audio_data") {
        Need(t, 2, 2, "audio_data -|wav=RATE,CHANNELS,BITS,FRAMES|file=PATH|hex=HEX");
        if (t[1].text == "-") m_audio.emplace_back();
        else if (t[1].eq == std::string::npos) Bad("audio_data takes - or key=value");
        else m_audio.push_back(SoundBytes(t[1].Key(), t[1].Value()));
        Mention("AUDO");
    } else if (d == "group_file") {
        Need(t, 2, SIZE_MAX, "group_file NAME [raw=HEX] [-|wav=...|file=...|hex=...]...");
        const std::string& name = t[1].text;
        if (name.find('/') != std::string::npos || name == "." || name == "..") Bad("group_file takes a plain file name");
        std::vector<std::optional<std::vector<uint8_t>>> sounds;
        std::optional<std::vector<uint8_t>> raw;
        for (size_t i = 2; i < t.size(); ++i) {
            if (t[i].text == "-") sounds.emplace_back();
            else if (t[i].eq == std::string::npos) Bad("group_file takes - or key=value");
            else if (t[i].Key() == "raw") {
                raw.emplace();
                AppendHex(*raw, t[i].Value());
            } else sounds.push_back(SoundBytes(t[i].Key(), t[i].Value()));
        }
        m_out.besideFiles.emplace_back(name, raw ? *raw : Wad_AudioGroupFile(sounds));
    } else if (d == "page_entry") {
        Need(t, 2, 5, "page_entry PAGE [source=X,Y,W,H] [target=X,Y,W,H] [size=W,H]");
        WadPageEntry e;
        e.page = static_cast<int16_t>(Int(t[1].text, INT16_MIN, INT16_MAX));
        const auto shorts = [](const std::string& v, size_t n) {
            std::vector<int16_t> out;
            for (const std::string& part : SplitComma(v)) out.push_back(static_cast<int16_t>(Int(part, INT16_MIN, INT16_MAX)));
            if (out.size() != n) Bad("\"" + v + "\" needs " + std::to_string(n) + " numbers");
            return out;
        };
        for (size_t i = 2; i < t.size(); ++i) {
            if (t[i].eq == std::string::npos) Bad("page_entry takes key=value options after the page");
            const std::string k = t[i].Key(), v = t[i].Value();
            if (k == "source") {
                const std::vector<int16_t> q = shorts(v, 4);
                e.sourceX = q[0], e.sourceY = q[1], e.sourceWidth = q[2], e.sourceHeight = q[3];
            } else if (k == "target") {
                const std::vector<int16_t> q = shorts(v, 4);
                e.targetX = q[0], e.targetY = q[1], e.targetWidth = q[2], e.targetHeight = q[3];
            } else if (k == "size") {
                const std::vector<int16_t> q = shorts(v, 2);
                e.untrimmedWidth = q[0], e.untrimmedHeight = q[1];
            } else {
                Bad("unknown page_entry key \"" + k + "\"");
            }
        }
        m_entries.push_back(e);
        Mention("TPAG");
    } else if (d == "embedded_image") {
        Need(t, 3, 3, "embedded_image NAME ENTRY");
        WadEmbeddedImage image;
        image.name = OptText(t[1]);
        if (!(!t[2].quoted && t[2].text == "-")) image.entry = U32(t[2].text);
        m_embedded.push_back(std::move(image));
        Mention("EMBI");
    } else if (d == "texture_group") {
        Need(t, 2, 9, "texture_group NAME [dir=D] [ext=E] [type=N] [textures=I,...] [sprites=I,...] [fonts=I,...] "
                      "[tilesets=I,...]");
        WadTextureGroup g;
        g.name = t[1].text;
        for (size_t i = 2; i < t.size(); ++i) {
            if (t[i].eq == std::string::npos) Bad("texture_group takes key=value options");
            const std::string k = t[i].Key(), v = t[i].Value();
            auto list = [&](std::vector<uint32_t>& out) {
                for (const std::string& f : SplitComma(v)) out.push_back(U32(f));
            };
            if (k == "dir") g.directory = v;
            else if (k == "ext") g.extension = v;
            else if (k == "type") g.loadType = U32(v);
            else if (k == "textures") list(g.textures);
            else if (k == "sprites") list(g.sprites);
            else if (k == "fonts") list(g.fonts);
            else if (k == "tilesets") list(g.tilesets);
            else Bad("unknown texture_group key \"" + k + "\"");
        }
        m_textureGroups.push_back(std::move(g));
        Mention("TGIN");
    } else if (d == "texture_group_version") {
        Need(t, 2, 2, "texture_group_version N");
        m_textureGroupVersion = U32(t[1].text);
        Mention("TGIN");
    } else if (d == "page_file") {
        Need(t, 3, 3, "page_file PATH file=SRC");
        const std::string& name = t[1].text;
        // A file beside the data file, or in one folder below it.
        const std::vector<std::string> parts = SplitOn(name, '/');
        bool plain = parts.size() == 1 || parts.size() == 2;
        for (const std::string& part : parts) plain = plain && !part.empty() && part != "." && part != "..";
        if (!plain) Bad("page_file takes NAME or FOLDER/NAME");
        if (t[2].eq == std::string::npos || t[2].Key() != "file") Bad("page_file takes file=SRC");
        m_out.besideFiles.emplace_back(name, ReadFile(t[2].Value()));
    } else if (d == "included_file") {
        Need(t, 3, 3, "included_file PATH file=SRC");
        const std::string& name = t[1].text;
        // Any depth of folders, but never a way out of the data file's folder.
        bool inside = !name.empty();
        for (const std::string& part : SplitOn(name, '/')) inside = inside && !part.empty() && part != "." && part != "..";
        if (!inside) Bad("included_file takes a relative PATH that stays beside the data file");
        if (t[2].eq == std::string::npos || t[2].Key() != "file") Bad("included_file takes file=SRC");
        m_out.besideFiles.emplace_back(name, ReadFile(t[2].Value()));
    } else if (d == "embedded_version") {
        Need(t, 2, 2, "embedded_version N");
        m_embeddedVersion = U32(t[1].text);
        Mention("EMBI");
    } else if (d == "strings") {
        Need(t, 1, 1, "strings");
        Mention("STRG");
    } else if (d == "chunk") {
        Need(t, 3, SIZE_MAX, "chunk TAG hex HEX... | chunk TAG file PATH | chunk TAG empty");
        Wad_Tag(t[1].text);  // four characters
        CWadPayload p;
        const std::string& how = t[2].text;
        if (how == "hex") {
            for (size_t i = 3; i < t.size(); ++i) AppendHex(p.bytes, t[i].text);
        } else if (how == "file") {
            Need(t, 4, 4, "chunk TAG file PATH");
            p.bytes = ReadFile(t[3].text);
        } else if (how == "empty") {
            Need(t, 3, 3, "chunk TAG empty");
        } else {
            Bad("chunk payload must be hex, file or empty");
        }
        Mention("raw:" + std::to_string(m_raw.size()));
        m_raw.emplace_back(t[1].text, std::move(p));
    } else if (d == "fault") {
        Need(t, 2, 3, "fault NAME [TAG]");
        EWadFault f;
        if (!WadFault_FromName(t[1].text, f)) Bad("unknown fault \"" + t[1].text + "\"");
        m_out.faults.emplace_back(f, t.size() == 3 ? t[2].text : std::string());
    } else if (d == "debug_source") {
        Need(t, 3, 3, "debug_source CODEINDEX TEXT");
        CodeIndex(t[1].text, 0, 1 << 20, [this, text = t[2].text](int64_t i) {
            if (m_sources.size() <= size_t(i)) m_sources.resize(i + 1);
            m_sources[i] = text;
        });
        MentionSide("SCPT");
    } else if (d == "debug_lines") {
        Need(t, 3, 3, "debug_lines CODEINDEX OFFSET:POSITION,...");
        std::vector<WadLineEntry> table;
        for (const std::string& part : SplitComma(t[2].text)) {
            size_t c = part.find(':');
            if (c == std::string::npos) Bad("line entry \"" + part + "\" is not OFFSET:POSITION");
            table.push_back({U32(part.substr(0, c)), U32(part.substr(c + 1))});
        }
        CodeIndex(t[1].text, 0, 1 << 20, [this, table = std::move(table)](int64_t i) {
            if (m_lines.size() <= size_t(i)) m_lines.resize(i + 1);
            m_lines[i] = table;
        });
        MentionSide("DBGI");
    } else if (d == "debug_instance") {
        Need(t, 2, 2, "debug_instance NAME");
        m_instances.push_back(t[1].text);
        MentionSide("INST");
    } else {
        Bad("unknown directive \"" + d + "\"");
    }
}

// room NAME [key=value...] [persistent] | room -
void CReader::Room(const std::vector<Token>& t) {
    const char* usage =
        "usage: room NAME [caption=T] [width=N] [height=N] [speed=N] [persistent] [physics] [gravity=X,Y] "
        "[pixels_to_metres=F] [code=N] [views=0|1] [flags=N] "
        "[version=N] [view=X,Y,W,H,PX,PY,PW,PH]... [instance=X,Y,OBJECT,ID[,CODE[,PRECODE]]]... [order=ID,...] [sequences=I,...] | room -";
    if (t.size() < 2) Bad(usage);
    const size_t ri = m_rooms.size();
    WadRoom& r = m_rooms.emplace_back();
    if (EmptySlot(t)) {
        r.empty = true;
        return;
    }
    r.name = t[1].text;
    Asset("room", r.name, ri);
    for (size_t i = 2; i < t.size(); ++i) {
        if (t[i].eq == std::string::npos) {
            if (t[i].text == "persistent") r.persistent = true;
            else if (t[i].text == "physics") r.physics = true;
            else Bad(usage);
            continue;
        }
        const std::string k = t[i].Key(), v = t[i].Value();
        if (k == "gravity") {
            const std::vector<std::string> parts = SplitComma(v);
            if (parts.size() != 2) Bad("gravity takes X,Y");
            r.gravityX = F32(parts[0]);
            r.gravityY = F32(parts[1]);
        } else if (k == "pixels_to_metres") r.pixelsToMetres = F32(v);
        else if (k == "caption") r.caption = (!t[i].quoted && v == "-") ? std::nullopt : std::optional<std::string>(v);
        else if (k == "width") r.width = I32(v);
        else if (k == "height") r.height = I32(v);
        else if (k == "speed") r.speed = I32(v);
        else if (k == "code")
            CodeIndex(v, INT32_MIN, INT32_MAX, [this, ri](int64_t c) { m_rooms[ri].creationCode = int32_t(c); });
        else if (k == "views") r.flags = static_cast<uint16_t>((r.flags & ~1u) | (Int(v, 0, 1) ? 1u : 0u));
        else if (k == "flags") r.flags = static_cast<uint16_t>(Int(v, 0, 0xFFFF));
        else if (k == "version") r.version = static_cast<int16_t>(Int(v, INT16_MIN, INT16_MAX));
        else if (k == "view") {
            const std::vector<int32_t> n = IntList(v);
            if (n.size() != 8) Bad("view takes X,Y,W,H,PX,PY,PW,PH");
            WadRoomView view;
            view.viewX = n[0];
            view.viewY = n[1];
            view.viewWidth = n[2];
            view.viewHeight = n[3];
            view.portX = n[4];
            view.portY = n[5];
            view.portWidth = n[6];
            view.portHeight = n[7];
            r.views.push_back(view);
        } else if (k == "instance") {
            const std::vector<std::string> parts = SplitComma(v);
            if (parts.size() < 4 || parts.size() > 6) Bad("instance takes X,Y,OBJECT,ID[,CODE[,PRECODE]]");
            WadRoomInstance o;
            o.x = I32(parts[0]);
            o.y = I32(parts[1]);
            o.id = I32(parts[3]);
            const size_t oi = r.instances.size();
            r.instances.push_back(o);
            ObjectIndex(parts[2], [this, ri, oi](int64_t v) { m_rooms[ri].instances[oi].object = int32_t(v); });
            if (parts.size() > 4)
                CodeIndex(parts[4], INT32_MIN, INT32_MAX,
                          [this, ri, oi](int64_t c) { m_rooms[ri].instances[oi].creationCode = int32_t(c); });
            if (parts.size() > 5)
                CodeIndex(parts[5], INT32_MIN, INT32_MAX,
                          [this, ri, oi](int64_t c) { m_rooms[ri].instances[oi].preCreateCode = int32_t(c); });
        } else if (k == "order") {
            r.creationOrder = IntList(v);
        } else if (k == "sequences") {
            r.sequences = IntList(v);
        } else {
            Bad("unknown room key \"" + k + "\"");
        }
    }
}

// layer TYPE [key=value...]: a layer record of the last room.
void CReader::Layer(const std::vector<Token>& t) {
    const char* usage =
        "usage: layer TYPE [name=T] [id=N] [depth=N] [x=F] [y=F] [hspeed=F] [vspeed=F] [visible=0|1] [fx=T] "
        "[fx_enabled=0|1] [param=TYPE,NAME,VALUE]... [sprite=N] [colour=N] [instances=ID,...] "
        "[tile=X,Y,SPRITE,LEFT,TOP,W,H]... [sprite_element=SPRITE,X,Y]... [sequence_element=SEQUENCE,X,Y[,HEAD]]... [particle_element=ASSET,X,Y[,SYSTEM]]... [text=X,Y,TEXT]... [text_frame=W,H,WRAP] [tileset=N] "
        "[size=W,H] [cells=C,...] [packed=HEX]";
    if (t.size() < 2) Bad(usage);
    if (m_rooms.empty() || m_rooms.back().empty) Bad("layer needs a room line before it");
    WadLayer l;
    l.type = I32(t[1].text);
    for (size_t i = 2; i < t.size(); ++i) {
        if (t[i].eq == std::string::npos) Bad(usage);
        const std::string k = t[i].Key(), v = t[i].Value();
        if (k == "name") l.name = (!t[i].quoted && v == "-") ? std::nullopt : std::optional<std::string>(v);
        else if (k == "id") l.id = I32(v);
        else if (k == "depth") l.depth = I32(v);
        else if (k == "x") l.x = F32(v);
        else if (k == "y") l.y = F32(v);
        else if (k == "hspeed") l.hspeed = F32(v);
        else if (k == "vspeed") l.vspeed = F32(v);
        else if (k == "visible") l.visible = Int(v, 0, 1) != 0;
        else if (k == "fx") l.effectType = v;
        else if (k == "fx_enabled") l.effectEnabled = Int(v, 0, 1) != 0;
        else if (k == "param") {
            const size_t comma = v.find(',');
            const size_t second = comma == std::string::npos ? comma : v.find(',', comma + 1);
            if (second == std::string::npos) Bad("param takes TYPE,NAME,VALUE");
            l.params.push_back({I32(v.substr(0, comma)), v.substr(comma + 1, second - comma - 1), v.substr(second + 1)});
        } else if (k == "sprite") l.background.sprite = I32(v);
        else if (k == "colour") l.background.colour = U32(v);
        else if (k == "instances") l.instances = IntList(v);
        else if (k == "tile") {
            const std::vector<int32_t> n = IntList(v);
            if (n.size() != 7) Bad("tile takes X,Y,SPRITE,LEFT,TOP,W,H");
            WadLayerTile tile;
            tile.x = n[0], tile.y = n[1], tile.sprite = n[2], tile.left = n[3], tile.top = n[4];
            tile.width = n[5], tile.height = n[6];
            l.tiles.push_back(tile);
        } else if (k == "sprite_element") {
            const std::vector<int32_t> n = IntList(v);
            if (n.size() != 3) Bad("sprite_element takes SPRITE,X,Y");
            WadLayerSprite sprite;
            sprite.sprite = n[0], sprite.x = n[1], sprite.y = n[2];
            l.sprites.push_back(sprite);
        } else if (k == "sequence_element") {
            const std::vector<int32_t> n = IntList(v);
            if (n.size() != 3 && n.size() != 4) Bad("sequence_element takes SEQUENCE,X,Y[,HEAD]");
            WadLayerSequence q;
            q.sequence = n[0], q.x = n[1], q.y = n[2];
            if (n.size() == 4) q.headPosition = float(n[3]);
            l.sequences.push_back(q);
        } else if (k == "particle_element") {
            const std::vector<int32_t> n = IntList(v);
            if (n.size() != 3 && n.size() != 4) Bad("particle_element takes ASSET,X,Y[,SYSTEM]");
            WadLayerParticles p;
            p.systemAsset = n[0], p.x = n[1], p.y = n[2];
            if (n.size() == 4) p.systemInstance = n[3];
            l.particles.push_back(p);
        } else if (k == "text") {
            const size_t comma = v.find(',');
            const size_t second = comma == std::string::npos ? comma : v.find(',', comma + 1);
            if (second == std::string::npos) Bad("text takes X,Y,TEXT");
            WadLayerText text;
            text.x = I32(v.substr(0, comma));
            text.y = I32(v.substr(comma + 1, second - comma - 1));
            text.text = v.substr(second + 1);
            l.texts.push_back(text);
        } else if (k == "text_frame") {
            const std::vector<int32_t> n = IntList(v);
            if (n.size() != 3 || l.texts.empty()) Bad("text_frame takes W,H,WRAP after a text");
            l.texts.back().frameWidth = float(n[0]);
            l.texts.back().frameHeight = float(n[1]);
            l.texts.back().wrap = n[2] != 0;
        } else if (k == "tileset") l.tileset = I32(v);
        else if (k == "size") {
            const std::vector<int32_t> n = IntList(v);
            if (n.size() != 2) Bad("size takes W,H");
            l.tilemapWidth = n[0];
            l.tilemapHeight = n[1];
        } else if (k == "cells") {
            std::vector<uint32_t> cells;
            for (const std::string& c : SplitComma(v)) cells.push_back(U32(c));
            l.packedCells = WadTilemap_Pack(cells);
        } else if (k == "packed") {
            l.packedCells.clear();
            AppendHex(l.packedCells, v);
        } else {
            Bad("unknown layer key \"" + k + "\"");
        }
    }
    m_rooms.back().layers.push_back(std::move(l));
}

// tileset NAME [key=value...] | tileset -
void CReader::Tileset(const std::vector<Token>& t) {
    const char* usage =
        "usage: tileset NAME [version=N] [entry=N] [tile=W,H] [border=X,Y] [columns=N] [frame_count=N] "
        "[tile_count=N] [mask=N] [frame_length=N] [frames=F,...] [transparent] [smooth] [preload] | tileset -";
    if (t.size() < 2) Bad(usage);
    WadTileset& ts = m_tilesets.emplace_back();
    if (EmptySlot(t)) {
        ts.empty = true;
        return;
    }
    ts.name = t[1].text;
    for (size_t i = 2; i < t.size(); ++i) {
        if (t[i].eq == std::string::npos) {
            if (t[i].text == "transparent") ts.transparent = true;
            else if (t[i].text == "smooth") ts.smooth = true;
            else if (t[i].text == "preload") ts.preload = true;
            else Bad(usage);
            continue;
        }
        const std::string k = t[i].Key(), v = t[i].Value();
        if (k == "version") ts.version = I32(v);
        else if (k == "entry") ts.pageEntry = U32(v);
        else if (k == "tile" || k == "border") {
            const std::vector<int32_t> n = IntList(v);
            if (n.size() != 2) Bad(k + " takes two numbers");
            (k == "tile" ? ts.tileWidth : ts.borderX) = n[0];
            (k == "tile" ? ts.tileHeight : ts.borderY) = n[1];
        } else if (k == "columns") ts.columns = I32(v);
        else if (k == "frame_count") ts.frameCount = I32(v);
        else if (k == "tile_count") ts.tileCount = I32(v);
        else if (k == "mask") ts.collisionMask = I32(v);
        else if (k == "frame_length") ts.frameLength = uint64_t(Int(v, 0, INT64_MAX));
        else if (k == "frames") {
            for (const std::string& f : SplitComma(v)) ts.frames.push_back(U32(f));
        } else {
            Bad("unknown tileset key \"" + k + "\"");
        }
    }
}

// path NAME [smooth] [closed] [kind=N] [precision=N] [point=X,Y[,SPEED]]... | path -
// shader NAME [type=N] [attributes=A,B...] [extended=VERSION] | shader -; the
// lines after it fill its stages: shader_code STAGE "GLSL" (or
// shader_source STAGE PATH, the GLSL of a file found as an include), shader_error
// STAGE "TEXT", shader_block STAGE NAME SLOT TYPE:NAME[[N]]...,
// shader_sampler STAGE NAME SLOT, shader_input SEMANTIC INDEX, shader_extended
// "BYTES" (STAGE is vertex or pixel).
void CReader::Shader(const std::vector<Token>& t) {
    const std::string& d = t[0].text;
    if (d == "shader") {
        const char* usage = "usage: shader NAME [type=N] [attributes=A,B...] [extended=VERSION] | shader -";
        Need(t, 2, 5, usage);
        WadShader& s = m_shaders.emplace_back();
        if (EmptySlot(t)) {
            s.empty = true;
            return;
        }
        s.name = t[1].text;
        Asset("shader", s.name, m_shaders.size() - 1);
        for (size_t i = 2; i < t.size(); ++i) {
            if (t[i].eq == std::string::npos) Bad(usage);
            const std::string k = t[i].Key(), v = t[i].Value();
            if (k == "type") s.type = U32(v);
            else if (k == "attributes") s.attributes = SplitComma(v);
            else if (k == "extended") s.extendedVersion = int32_t(Int(v, INT32_MIN, INT32_MAX));
            else Bad(usage);
        }
        return;
    }
    if (m_shaders.empty() || m_shaders.back().empty) Bad(d + " needs a shader line before it");
    WadShader& s = m_shaders.back();
    auto stage = [&](const Token& w) -> WadShaderStage& {
        if (w.text == "vertex") return s.vertex;
        if (w.text == "pixel") return s.pixel;
        Bad("a shader stage is vertex or pixel");
        return s.vertex;
    };
    if (d == "shader_code") {
        Need(t, 3, 3, "shader_code STAGE \"GLSL\"");
        stage(t[1]).code = t[2].text;
    } else if (d == "shader_source") {
        Need(t, 3, 3, "shader_source STAGE PATH");
        const std::string found = FindFile(t[2].text);
        std::ifstream in(found, std::ios::binary);
        if (!in) Bad("cannot read " + found);
        stage(t[1]).code.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else if (d == "shader_error") {
        Need(t, 3, 3, "shader_error STAGE \"TEXT\"");
        stage(t[1]).error = t[2].text;
    } else if (d == "shader_block") {
        Need(t, 4, SIZE_MAX, "shader_block STAGE NAME SLOT TYPE:NAME[[N]]...");
        WadShaderBlock b{t[2].text, U32(t[3].text), {}, {}};
        for (size_t i = 4; i < t.size(); ++i) {
            const std::string& m = t[i].text;
            const size_t colon = m.find(':');
            if (colon == std::string::npos) Bad("a block member is TYPE:NAME or TYPE:NAME[N]");
            WadShaderUniform u{m.substr(colon + 1), m.substr(0, colon), 0};
            if (const size_t open = u.name.find('['); open != std::string::npos) {
                u.elements = U32(u.name.substr(open + 1, u.name.size() - open - 2));
                u.name.resize(open);
            }
            b.uniforms.push_back(std::move(u));
        }
        stage(t[1]).blocks.push_back(std::move(b));
    } else if (d == "shader_sampler") {
        Need(t, 4, 4, "shader_sampler STAGE NAME SLOT");
        stage(t[1]).samplers.push_back({t[2].text, U32(t[3].text)});
    } else if (d == "shader_input") {
        Need(t, 3, 3, "shader_input SEMANTIC INDEX");
        s.vertex.inputs.push_back({t[1].text, U32(t[2].text)});
    } else if (d == "shader_extended") {
        Need(t, 2, 2, "shader_extended \"BYTES\"");
        if (s.extendedBlobs.size() == 4) Bad("a shader has at most four extended blobs");
        s.extendedBlobs.push_back(t[1].text);
    } else {
        Bad("unknown directive \"" + d + "\"");
    }
}

// particle_emitter NAME [key=value...] | particle_emitter -: a PSEM entry,
// an emitter template with its particle type. Values by the entry's fields:
// enabled, mode, number, relative, delay=MIN,MAX,UNIT, interval=MIN,MAX,UNIT,
// distribution, region_shape, region=CX,CY,W,H, sprite, shape, frame,
// animate, stretch, random, colours=C1,C2,C3 (alpha in bits 24-31),
// additive, life=MIN,MAX, scale=X,Y, size=XMIN,XMAX,YMIN,YMAX,
// size_incr=X,Y, size_wiggle=X,Y, speed=MIN,MAX,INCR,WIGGLE, gravity=AMOUNT,DIR,
// direction=MIN,MAX,INCR,WIGGLE, orientation=MIN,MAX,INCR,WIGGLE,RELATIVE,
// death=TYPE,NUMBER, step=TYPE,NUMBER.
void CReader::ParticleEmitter(const std::vector<Token>& t) {
    const char* usage = "usage: particle_emitter NAME [key=value...] | particle_emitter -";
    if (t.size() < 2) Bad(usage);
    WadParticleEmitter& e = m_particleEmitters.emplace_back();
    if (EmptySlot(t)) {
        e.empty = true;
        return;
    }
    e.name = t[1].text;
    auto at = [&](uint32_t offset) -> uint32_t& { return e.words[(offset - 4) / 4]; };
    auto f = [&](uint32_t offset, float v) { std::memcpy(&at(offset), &v, 4); };
    // Defaults: enabled, a stream of one, one life of 100 steps, unit sizes,
    // opaque white, gravity downwards, no sprite.
    at(4) = 1;
    f(12, 1);
    at(28) = 1;
    at(40) = 1;
    at(72) = uint32_t(-1);
    at(84) = 1;
    for (uint32_t o : {96u, 100u, 104u}) at(o) = 0xFFFFFFFFu;
    f(112, 100);
    f(116, 100);
    for (uint32_t o : {120u, 124u, 128u, 132u, 136u, 140u}) f(o, 1);
    f(180, 270);
    struct Key {
        const char* key;
        uint32_t offset;
        size_t count;
        bool isFloat;
    };
    static const Key kKeys[] = {
        {"enabled", 4, 1, false},     {"mode", 8, 1, false},        {"number", 12, 1, true},
        {"relative", 16, 1, false},   {"distribution", 44, 1, false}, {"region_shape", 48, 1, false},
        {"region", 52, 4, true},      {"sprite", 72, 1, false},     {"shape", 76, 1, false},
        {"frame", 80, 1, true},       {"animate", 84, 1, false},    {"stretch", 88, 1, false},
        {"random", 92, 1, false},     {"colours", 96, 3, false},    {"additive", 108, 1, false},
        {"life", 112, 2, true},       {"scale", 120, 2, true},      {"size", 128, 4, true},
        {"size_incr", 144, 2, true},  {"size_wiggle", 152, 2, true}, {"speed", 160, 4, true},
        {"gravity", 176, 2, true},    {"direction", 184, 4, true},  {"orientation", 200, 5, true},
        {"death", 220, 2, false},     {"step", 228, 2, false},
    };
    for (size_t i = 2; i < t.size(); ++i) {
        if (t[i].eq == std::string::npos) Bad(usage);
        const std::string k = t[i].Key(), v = t[i].Value();
        const std::vector<std::string> parts = SplitComma(v);
        if (k == "delay" || k == "interval") {
            if (parts.size() != 3) Bad(k + " takes MIN,MAX,UNIT");
            const uint32_t o = k == "delay" ? 20 : 32;
            f(o, F32(parts[0]));
            f(o + 4, F32(parts[1]));
            at(o + 8) = uint32_t(I32(parts[2]));
            continue;
        }
        const Key* key = nullptr;
        for (const Key& c : kKeys)
            if (k == c.key) key = &c;
        if (!key) Bad(usage);
        if (parts.size() != key->count) Bad(k + " takes " + std::to_string(key->count) + " values");
        for (size_t n = 0; n < parts.size(); ++n) {
            const uint32_t o = key->offset + uint32_t(4 * n);
            // The orientation's fifth value is the relative flag, a word.
            if (key->isFloat && !(k == "orientation" && n == 4)) f(o, F32(parts[n]));
            else at(o) = k == "colours" ? U32(parts[n]) : uint32_t(I32(parts[n]));
        }
    }
}

// particle_system NAME [origin=X,Y] [draw_order=N] [global_space=0|1]
// [emitters=I,...] | particle_system -: a PSYS entry.
void CReader::ParticleSystem(const std::vector<Token>& t) {
    const char* usage =
        "usage: particle_system NAME [origin=X,Y] [draw_order=N] [global_space=0|1] [emitters=I,...] | particle_system -";
    if (t.size() < 2) Bad(usage);
    WadParticleSystem& s = m_particleSystems.emplace_back();
    if (EmptySlot(t)) {
        s.empty = true;
        return;
    }
    s.name = t[1].text;
    for (size_t i = 2; i < t.size(); ++i) {
        if (t[i].eq == std::string::npos) Bad(usage);
        const std::string k = t[i].Key(), v = t[i].Value();
        if (k == "origin") {
            const std::vector<int32_t> n = IntList(v);
            if (n.size() != 2) Bad("origin takes X,Y");
            s.xorigin = n[0], s.yorigin = n[1];
        } else if (k == "draw_order") s.drawOrder = I32(v);
        else if (k == "global_space") s.globalSpace = U32(v);
        else if (k == "emitters") s.emitters = IntList(v);
        else Bad(usage);
    }
}

namespace {

// V or V,UNIT (points when the unit is left out; "auto" alone is unit 3).
WadUILength UILength(const std::string& v) {
    if (v == "auto") return {0, 3};
    const std::vector<std::string> parts = SplitComma(v);
    if (parts.empty() || parts.size() > 2) Bad("a length is V or V,UNIT");
    return {F32(parts[0]), parts.size() == 2 ? I32(parts[1]) : 1};
}

bool UIFlexProp(WadUIFlexProps& f, const std::string& k, const std::string& v) {
    if (k == "align_items") f.alignItems = I32(v);
    else if (k == "flex_direction") f.flexDirection = I32(v);
    else if (k == "flex_wrap") f.flexWrap = I32(v);
    else if (k == "align_content") f.alignContent = I32(v);
    else if (k == "row_gap") f.rowGap = F32(v);
    else if (k == "column_gap") f.columnGap = F32(v);
    else if (k == "padding_left") f.padding[0] = UILength(v);
    else if (k == "padding_right") f.padding[1] = UILength(v);
    else if (k == "padding_top") f.padding[2] = UILength(v);
    else if (k == "padding_bottom") f.padding[3] = UILength(v);
    else if (k == "justify_content") f.justifyContent = I32(v);
    else if (k == "layout_direction") f.direction = I32(v);
    else return false;
    return true;
}

bool UIElementFlexKey(WadUIElementFlex& f, const std::string& k, const std::string& v) {
    if (k == "visible") f.visible = Int(v, 0, 1) != 0;
    else if (k == "anchor") f.anchor = I32(v);
    else if (k == "stretch_width") f.stretchWidth = Int(v, 0, 1) != 0;
    else if (k == "stretch_height") f.stretchHeight = Int(v, 0, 1) != 0;
    else if (k == "tile_h") f.tileHorizontal = Int(v, 0, 1) != 0;
    else if (k == "tile_v") f.tileVertical = Int(v, 0, 1) != 0;
    else if (k == "keep_aspect") f.keepAspect = Int(v, 0, 1) != 0;
    else return false;
    return true;
}

}  // namespace

void CReader::UILayerLine(const std::vector<Token>& t) {
    const char* usage = "usage: uilayer NAME [space=N] [visible=0|1] [type=N] [STYLE=V]... | uilayer -";
    if (t.size() < 2) Bad(usage);
    WadUILayer& l = m_uiLayers.emplace_back();
    m_uiPath.clear();
    if (EmptySlot(t)) {
        l.empty = true;
        return;
    }
    l.name = t[1].text;
    for (size_t i = 2; i < t.size(); ++i) {
        if (t[i].eq == std::string::npos) Bad(usage);
        const std::string k = t[i].Key(), v = t[i].Value();
        if (k == "space") l.space = I32(v);
        else if (k == "visible") l.visible = Int(v, 0, 1) != 0;
        else if (k == "type") l.type = U32(v);
        else if (!UIFlexProp(l.props, k, v)) Bad("unknown uilayer key \"" + k + "\"");
    }
}

WadUINode& CReader::UINodeAt(size_t layer, const std::vector<size_t>& path) {
    std::vector<WadUINode>* list = &m_uiLayers.at(layer).children;
    WadUINode* n = nullptr;
    for (size_t i : path) {
        n = &list->at(i);
        list = &n->children;
    }
    return *n;
}

void CReader::UINodeLine(const std::string& d, const std::vector<Token>& t) {
    if (m_uiLayers.empty() || m_uiLayers.back().empty) Bad(d + " needs a uilayer line before it");
    if (t.size() < 2) Bad("usage: " + d + " DEPTH [KEY=VALUE]...");
    const size_t depth = size_t(Int(t[1].text, 1, 64));
    if (depth > m_uiPath.size() + 1) Bad(d + " at depth " + t[1].text + " has no panel above it");
    m_uiPath.resize(depth - 1);
    const size_t layer = m_uiLayers.size() - 1;
    std::vector<WadUINode>& siblings =
        depth == 1 ? m_uiLayers.back().children : UINodeAt(layer, m_uiPath).children;
    WadUINode& n = siblings.emplace_back();
    std::vector<size_t> path = m_uiPath;
    path.push_back(siblings.size() - 1);
    if (d == "ui_panel") n.type = 1, m_uiPath.push_back(siblings.size() - 1);
    else if (d == "ui_instance") n.type = 3;
    else if (d == "ui_sequence") n.type = 4;
    else if (d == "ui_sprite") n.type = 5;
    else if (d == "ui_text") n.type = 6;
    else if (d == "ui_node") n.type = 2;
    else Bad("unknown directive \"" + d + "\"");
    static const char* const kLengths[10] = {"width", "height", "min_width", "min_height", "max_width",
                                             "max_height", "left", "right", "top", "bottom"};
    static const char* const kMargins[4] = {"margin_left", "margin_right", "margin_top", "margin_bottom"};
    for (size_t i = 2; i < t.size(); ++i) {
        if (d == "ui_node" && !t[i].quoted && t[i].text == "-") {
            n.empty = true;
            continue;
        }
        if (t[i].eq == std::string::npos) Bad("usage: " + d + " DEPTH [KEY=VALUE]...");
        const std::string k = t[i].Key(), v = t[i].Value();
        bool done = false;
        if (n.type == 1) {
            for (int q = 0; q < 10 && !done; ++q)
                if (k == kLengths[q]) n.lengths[q] = UILength(v), done = true;
            for (int q = 0; q < 4 && !done; ++q)
                if (k == kMargins[q]) n.margins[q] = UILength(v), done = true;
            if (done) continue;
            if (k == "clip") n.clip = Int(v, 0, 1) != 0;
            else if (k == "position_type") n.positionType = I32(v);
            else if (k == "align_self") n.alignSelf = I32(v);
            else if (k == "grow") n.flexGrow = F32(v);
            else if (k == "shrink") n.flexShrink = F32(v);
            else if (k == "name") n.name = v;
            else if (!UIFlexProp(n.props, k, v)) Bad("unknown ui_panel key \"" + k + "\"");
            continue;
        }
        if (UIElementFlexKey(n.flex, k, v)) continue;
        if (k == "type" && d == "ui_node") n.type = U32(v);
        else if (k == "name") n.name = v;
        else if (k == "x") n.x = I32(v);
        else if (k == "y") n.y = I32(v);
        else if (k == "xscale") n.xScale = F32(v);
        else if (k == "yscale") n.yScale = F32(v);
        else if (k == "colour") n.colour = U32(v);
        else if (k == "angle") n.angle = F32(v);
        else if (k == "speed") n.speed = F32(v);
        else if (k == "speed_type") n.speedType = I32(v);
        else if (k == "head" || k == "frame") n.head = F32(v);
        else if (k == "image_index") n.imageIndex = I32(v);
        else if ((k == "sprite" && n.type == 5) || (k == "sequence" && n.type == 4)) n.asset = I32(v);
        else if (k == "object" && n.type == 3)
            ObjectIndex(v, [this, layer, path](int64_t x) { UINodeAt(layer, path).asset = int32_t(x); });
        else if (k == "id" && n.type == 3) n.instanceId = I32(v);
        else if (k == "creation" && n.type == 3)
            CodeIndex(v, -1, INT32_MAX, [this, layer, path](int64_t x) { UINodeAt(layer, path).creationCode = int32_t(x); });
        else if (k == "precreation" && n.type == 3)
            CodeIndex(v, -1, INT32_MAX,
                      [this, layer, path](int64_t x) { UINodeAt(layer, path).preCreationCode = int32_t(x); });
        else if (n.type == 6 && k == "font") n.font = I32(v);
        else if (n.type == 6 && k == "text") n.text = v;
        else if (n.type == 6 && k == "alignment") n.alignment = I32(v);
        else if (n.type == 6 && k == "text_origin") n.textOrigin = I32(v);
        else if (n.type == 6 && k == "origin_x") n.originX = F32(v);
        else if (n.type == 6 && k == "origin_y") n.originY = F32(v);
        else if (n.type == 6 && k == "char_spacing") n.charSpacing = F32(v);
        else if (n.type == 6 && k == "line_spacing") n.lineSpacing = F32(v);
        else if (n.type == 6 && k == "paragraph_spacing") n.paragraphSpacing = F32(v);
        else if (n.type == 6 && k == "frame_width") n.frameWidth = F32(v);
        else if (n.type == 6 && k == "frame_height") n.frameHeight = F32(v);
        else if (n.type == 6 && k == "wrap") n.wrap = Int(v, 0, 1) != 0;
        else if (n.type == 6 && k == "wrap_mode") n.wrapMode = Int(v, 0, 1) != 0;
        else Bad("unknown " + d + " key \"" + k + "\"");
    }
}

void CReader::Path(const std::vector<Token>& t) {
    const char* usage =
        "usage: path NAME [smooth] [closed] [kind=N] [precision=N] [point=X,Y[,SPEED]]... | path -";
    if (t.size() < 2) Bad(usage);
    const size_t pi = m_paths.size();
    WadPath& p = m_paths.emplace_back();
    if (EmptySlot(t)) {
        p.empty = true;
        return;
    }
    p.name = t[1].text;
    Asset("path", p.name, pi);
    for (size_t i = 2; i < t.size(); ++i) {
        if (t[i].eq == std::string::npos) {
            if (t[i].text == "smooth") p.kind = 1;
            else if (t[i].text == "closed") p.closed = true;
            else Bad(usage);
            continue;
        }
        const std::string k = t[i].Key(), v = t[i].Value();
        if (k == "kind") p.kind = uint32_t(Int(v, 0, 0xFFFFFFFFll));
        else if (k == "precision") p.precision = uint32_t(Int(v, 0, 0xFFFFFFFFll));
        else if (k == "point") {
            const std::vector<std::string> parts = SplitComma(v);
            if (parts.size() < 2 || parts.size() > 3) Bad("point takes X,Y[,SPEED]");
            WadPathPoint q;
            q.x = F32(parts[0]);
            q.y = F32(parts[1]);
            if (parts.size() == 3) q.speed = F32(parts[2]);
            p.points.push_back(q);
        } else {
            Bad("unknown path key \"" + k + "\"");
        }
    }
}

// timeline NAME [moment=STEP,CODE]... | timeline -
void CReader::Timeline(const std::vector<Token>& t) {
    const char* usage = "usage: timeline NAME [moment=STEP,CODE]... | timeline -";
    if (t.size() < 2) Bad(usage);
    const size_t ti = m_timelines.size();
    WadTimeline& tl = m_timelines.emplace_back();
    if (EmptySlot(t)) {
        tl.empty = true;
        return;
    }
    tl.name = t[1].text;
    Asset("timeline", *tl.name, ti);
    for (size_t i = 2; i < t.size(); ++i) {
        if (t[i].eq == std::string::npos || t[i].Key() != "moment") Bad(usage);
        const std::vector<std::string> parts = SplitComma(t[i].Value());
        if (parts.size() != 2) Bad("moment takes STEP,CODE");
        const size_t mi = m_timelines[ti].moments.size();
        m_timelines[ti].moments.push_back({I32(parts[0]), -1});
        CodeIndex(parts[1], INT32_MIN, INT32_MAX,
                  [this, ti, mi](int64_t c) { m_timelines[ti].moments[mi].code = int32_t(c); });
    }
}

// object NAME [key=value...] [flag...] | object -
void CReader::Object(const std::vector<Token>& t) {
    const char* usage =
        "usage: object NAME [parent=OBJECT] [sprite=N] [mask=N] [depth=N] [visible=0|1] [solid] [persistent] "
        "[managed] [physics] [sensor] [shape=N] [density=F] [restitution=F] [group=N] [linear_damping=F] "
        "[angular_damping=F] [friction=F] [awake=0|1] [kinematic] [point=X,Y]... [event=TYPE,SUBTYPE,CODE]... "
        "[types=N] | object -";
    static const char* const kTypes[] = {"create", "destroy", "alarm", "step", "collision",
                                         "keyboard", "mouse", "other", "draw", "keypress",
                                         "keyrelease", "trigger", "cleanup", "gesture", "precreate"};
    if (t.size() < 2) Bad(usage);
    const size_t oi = m_objects.size();
    WadObject& o = m_objects.emplace_back();
    if (EmptySlot(t)) {
        o.empty = true;
        return;
    }
    o.name = t[1].text;
    Asset("object", t[1].text, oi);
    for (size_t i = 2; i < t.size(); ++i) {
        const bool bare = t[i].eq == std::string::npos;
        const std::string k = bare ? t[i].text : t[i].Key(), v = bare ? "1" : t[i].Value();
        if (k == "visible") o.visible = Int(v, 0, 1);
        else if (k == "solid") o.solid = Int(v, 0, 1);
        else if (k == "persistent") o.persistent = Int(v, 0, 1);
        else if (k == "managed") o.managed = Int(v, 0, 1);
        else if (k == "physics") o.physics = Int(v, 0, 1);
        else if (k == "sensor") o.sensor = Int(v, 0, 1);
        else if (k == "awake") o.awake = Int(v, 0, 1);
        else if (k == "kinematic") o.kinematic = Int(v, 0, 1);
        else if (bare) Bad(usage);
        else if (k == "parent") ObjectIndex(v, [this, oi](int64_t p) { m_objects[oi].parent = int32_t(p); });
        else if (k == "sprite") o.sprite = static_cast<int32_t>(Int(v, INT32_MIN, 0xFFFFFFFFll));
        else if (k == "mask") o.mask = I32(v);
        else if (k == "depth") o.depth = I32(v);
        else if (k == "shape") o.shape = I32(v);
        else if (k == "density") o.density = F32(v);
        else if (k == "restitution") o.restitution = F32(v);
        else if (k == "group") o.group = I32(v);
        else if (k == "linear_damping") o.linearDamping = F32(v);
        else if (k == "angular_damping") o.angularDamping = F32(v);
        else if (k == "friction") o.friction = F32(v);
        else if (k == "types") o.eventTypes = uint32_t(Int(v, 0, 1 << 16));
        else if (k == "point") {
            const std::vector<std::string> parts = SplitComma(v);
            if (parts.size() != 2) Bad("point takes X,Y");
            o.points.push_back({F32(parts[0]), F32(parts[1])});
        } else if (k == "event") {
            const std::vector<std::string> parts = SplitComma(v);
            if (parts.size() != 3) Bad("event takes TYPE,SUBTYPE,CODE");
            WadObjectEvent e;
            e.type = -1;
            for (int32_t n = 0; n < int32_t(std::size(kTypes)); ++n)
                if (parts[0] == kTypes[n]) e.type = n;
            if (e.type < 0) e.type = static_cast<int32_t>(Int(parts[0], 0, 1 << 16));
            const size_t ei = o.events.size();
            o.events.push_back(e);
            ObjectIndex(parts[1], [this, oi, ei](int64_t s) { m_objects[oi].events[ei].subtype = int32_t(s); });
            CodeIndex(parts[2], INT32_MIN, INT32_MAX,
                      [this, oi, ei](int64_t c) { m_objects[oi].events[ei].code = int32_t(c); });
        } else {
            Bad("unknown object key \"" + k + "\"");
        }
    }
}

std::vector<uint8_t> CReader::ReadFile(const std::string& path) {
    const std::string full = InBase(path);
    std::ifstream in(full, std::ios::binary);
    if (!in) Bad("cannot read " + full);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void CReader::SkeletalPayload(std::vector<uint8_t>& out, const std::string& value) {
    const std::vector<std::string> parts = SplitComma(value);
    if (parts.size() < 2 || parts.size() % 2 != 0) Bad("skeleton is JSON,ATLAS then W,H per texture record");
    std::vector<uint8_t> json = ReadFile(parts[0]), atlas = ReadFile(parts[1]);
    Skeleton_Scramble(json.data(), json.size());
    Skeleton_Scramble(atlas.data(), atlas.size());
    const auto word = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    word(2);
    word(0);
    word(uint32_t(json.size()));
    word(uint32_t(atlas.size()));
    word(uint32_t((parts.size() - 2) / 2));
    out.insert(out.end(), json.begin(), json.end());
    out.insert(out.end(), atlas.begin(), atlas.end());
    for (size_t i = 2; i < parts.size(); i += 2) {
        word(U32(parts[i]));
        word(U32(parts[i + 1]));
        word(0);
    }
}

uint32_t CReader::BlobId(const std::string& name, const std::string& where) {
    auto it = m_blobIds.find(name);
    if (it == m_blobIds.end()) Bad(where + ": no blob named \"" + name + "\"");
    return it->second;
}

std::vector<WadRef> CReader::Resolve(const std::vector<Occ>& occ) {
    std::vector<WadRef> out;
    for (const Occ& o : occ) out.push_back({BlobId(o.blob, o.where), o.offset});
    return out;
}

void CReader::Finish() {
    // A name is a code entry's index; a name two entries share names neither.
    std::map<std::string, int64_t> codeIndex;
    for (size_t i = 0; i < m_code.size(); ++i) {
        auto [it, fresh] = codeIndex.emplace(m_code[i].first.name, int64_t(i));
        if (!fresh) it->second = -1;
    }
    for (const CodeName& n : m_codeNames) {
        auto it = codeIndex.find(n.name);
        if (it == codeIndex.end()) Bad(n.where + ": no code entry named \"" + n.name + "\"");
        if (it->second < 0) Bad(n.where + ": more than one code entry is named \"" + n.name + "\"");
        n.set(it->second);
    }
    // Object names likewise: the index of the object's slot.
    std::map<std::string, int64_t> objectIndex;
    for (size_t i = 0; i < m_objects.size(); ++i) {
        if (m_objects[i].empty) continue;
        auto [it, fresh] = objectIndex.emplace(*m_objects[i].name, int64_t(i));
        if (!fresh) it->second = -1;
    }
    for (const CodeName& n : m_objectNames) {
        auto it = objectIndex.find(n.name);
        if (it == objectIndex.end()) Bad(n.where + ": no object named \"" + n.name + "\"");
        if (it->second < 0) Bad(n.where + ": more than one object is named \"" + n.name + "\"");
        n.set(it->second);
    }

    CWadWriter& w = m_out.game;
    for (auto& [name, bytes] : m_blobs) m_blobIds[name] = w.AddBlob(bytes);
    // Records laid out by the version (OBJT) need it before the header is added.
    if (m_version) w.SetVersion(*m_version);
    else if (m_header) w.SetVersion(m_header->version);
    if (m_header && m_version && *m_version != m_header->version) Bad("version and header version differ");
    // Every blob has its id now: the chains can be resolved.
    std::vector<WadVariable> vars;
    for (auto& [v, occ] : m_vars) {
        v.occurrences = Resolve(occ);
        vars.push_back(v);
    }
    std::vector<WadFunction> funcs;
    for (auto& [f, occ] : m_funcs) {
        f.occurrences = Resolve(occ);
        funcs.push_back(f);
    }
    AddAsmBlobs(w, vars, funcs);
    size_t raw = 0;
    std::optional<uint32_t> tpag, sprt, font;
    for (const std::string& key : m_order) {
        if (key == "GEN8") w.AddHeader(*m_header);
        else if (key == "OPTN") w.AddOptions(m_options);
        else if (key == "LANG") w.AddLanguages(m_langs);
        else if (key == "SCPT") w.AddScripts(m_scripts);
        else if (key == "GLOB") w.AddGlobalScripts(m_glob);
        else if (key == "ROOM") w.AddRooms(m_rooms);
        else if (key == "PATH") w.AddPaths(m_paths);
        else if (key == "PSEM") w.AddParticleEmitters(m_particleEmitters);
        else if (key == "PSYS") w.AddParticleSystems(m_particleSystems);
        else if (key == "FEDS") w.AddEffectKinds(m_effectKinds);
        else if (key == "SHDR") w.AddShaders(m_shaders);
        else if (key == "TXTR") w.AddTexturePages(m_pages);
        else if (key == "SOND") w.AddSounds(m_sounds);
        else if (key == "TGIN") w.AddTextureGroups(m_textureGroups, m_textureGroupVersion);
        else if (key == "AGRP") w.AddAudioGroups(m_audioGroups);
        else if (key == "AUDO") w.AddAudio(m_audio);
        else if (key == "TPAG") tpag = w.AddPageEntries(m_entries);
        else if (key == "SPRT") sprt = w.ReserveChunk();  // its frames may name entries of a later TPAG
        else if (key == "FONT") font = w.ReserveChunk();  // so may its sheets
        else if (key == "EMBI") {
            if (!tpag) Bad("embedded images need their page_entry lines before them");
            w.AddEmbeddedImages(m_embedded, *tpag, m_embeddedVersion);
        }
        else if (key == "BGND") {
            bool entries = false;
            for (const WadTileset& ts : m_tilesets) entries = entries || ts.pageEntry;
            if (entries && !tpag) Bad("tilesets that name page entries need their page_entry lines before them");
            w.AddTilesets(m_tilesets, tpag);
        }
        else if (key == "TMLN") w.AddTimelines(m_timelines);
        else if (key == "TAGS") w.AddTags(m_tags);
        else if (key == "ACRV") w.AddCurves(m_curves);
        else if (key == "SEQN") w.AddSequences(m_sequences);
        else if (key == "UILR") w.AddUILayers(m_uiLayers);
        else if (key == "EXTN") w.AddExtensions(m_extensions);
        else if (key == "OBJT") w.AddObjects(m_objects);
        else if (key == "STRG") w.AddStrings();
        else if (key == "CODE") {
            std::vector<WadCodeEntry> entries;
            for (auto& [e, use] : m_code) {
                if (!use.name.empty()) e.blob = BlobId(use.name, use.where);
                entries.push_back(e);
            }
            w.AddCode(std::move(entries));
        } else if (key == "VARI") {
            if (vars.empty() && m_onlyForAsm.count(key)) continue;
            WadVariables chunk;
            chunk.globalCount = m_variCounts[0];
            chunk.instanceCount = m_variCounts[1];
            chunk.thirdCount = m_variCounts[2].value_or(0);
            chunk.vars = std::move(vars);
            w.AddVariables(std::move(chunk));
        } else if (key == "FUNC") {
            if (funcs.empty() && m_onlyForAsm.count(key)) continue;
            w.AddFunctions(std::move(funcs));
        } else {
            auto& [tag, payload] = m_raw[raw++];
            w.AddChunk(tag, std::move(payload));
        }
    }
    for (const auto& [slot, name] : m_spriteSequenceUses) {
        const WadSequence* found = nullptr;
        for (const WadSequence& q : m_spriteSequences)
            if (q.name && *q.name == name) found = &q;
        if (!found) Bad("no sequence named \"" + name + "\" with sprite=1");
        m_sprites.at(slot).ownSequence = *found;
    }
    if (sprt) w.SetSprites(*sprt, m_sprites, tpag);
    if (font) w.SetFonts(*font, m_fonts, tpag);
    for (const std::string& key : m_sideOrder) {
        if (key == "DBGI") m_out.side.AddDebugLineTables(m_lines);
        else if (key == "SCPT") m_out.side.AddDebugSources(m_sources);
        else m_out.side.AddDebugInstanceNames(m_instances);
    }
    m_out.hasSide = !m_sideOrder.empty();
}


void CReader::Sprite(const std::vector<Token>& t) {
    static const char* usage =
        "sprite NAME [size=W,H] [bbox=L,T,R,B] [origin=X,Y] [transparent=0|1] [smooth=0|1] [preload=0|1] "
        "[bbox_mode=N] [collision=N] [layout=old|old0|new] [version=N] [kind=N] [speed=F] [speed_type=N] "
        "[frames=E,...] [mask=HEX]... [lead=N] [payload=HEX] [vector_rect=X0,Y0,X1,Y1,COLOUR[,FRINGE[,CLIP]]]... "
        "[skeleton=JSON,ATLAS,W,H[,W,H]...] [sequence=HEX] [own_sequence=NAME] [nineslice=L,T,R,B,ON,M0,M1,M2,M3,M4]";
    Need(t, 2, SIZE_MAX, usage);
    Mention("SPRT");
    std::vector<WadVectorRect> rects;
    WadSprite s;
    if (!t[1].quoted && t[1].text == "-") {
        Need(t, 2, 2, "sprite -");
        s.empty = true;
        m_sprites.push_back(std::move(s));
        return;
    }
    s.name = t[1].text;
    const auto ints = [](const std::string& v, size_t n) {
        std::vector<int32_t> out;
        for (const std::string& part : SplitComma(v)) out.push_back(static_cast<int32_t>(Int(part, INT32_MIN, INT32_MAX)));
        if (n && out.size() != n) Bad("\"" + v + "\" needs " + std::to_string(n) + " numbers");
        return out;
    };
    for (size_t i = 2; i < t.size(); ++i) {
        if (t[i].eq == std::string::npos) Bad(std::string("usage: ") + usage);
        const std::string k = t[i].Key(), v = t[i].Value();
        if (k == "size") {
            const std::vector<int32_t> q = ints(v, 2);
            s.width = q[0], s.height = q[1];
        } else if (k == "bbox") {
            const std::vector<int32_t> q = ints(v, 4);
            s.bboxLeft = q[0], s.bboxTop = q[1], s.bboxRight = q[2], s.bboxBottom = q[3];
        } else if (k == "origin") {
            const std::vector<int32_t> q = ints(v, 2);
            s.originX = q[0], s.originY = q[1];
        } else if (k == "transparent") s.transparent = U32(v) != 0;
        else if (k == "smooth") s.smooth = U32(v) != 0;
        else if (k == "preload") s.preload = U32(v) != 0;
        else if (k == "bbox_mode") s.bboxMode = ints(v, 1)[0];
        else if (k == "collision") s.collisionKind = ints(v, 1)[0];
        else if (k == "layout") {
            if (v == "old") s.layout = WadSprite::Layout::Old;
            else if (v == "old0") s.layout = WadSprite::Layout::Old, s.oldZero = true;
            else if (v == "new") s.layout = WadSprite::Layout::New;
            else Bad("layout is old, old0 or new");
        } else if (k == "version") s.version = ints(v, 1)[0];
        else if (k == "kind") s.kind = ints(v, 1)[0];
        else if (k == "speed") s.speed = F32(v);
        else if (k == "speed_type") s.speedType = ints(v, 1)[0];
        else if (k == "frames") {
            for (const std::string& part : SplitComma(v))
                s.frames.push_back(part == "-" ? std::nullopt : std::optional<uint32_t>(U32(part)));
        } else if (k == "mask") {
            s.masks.emplace_back();
            AppendHex(s.masks.back(), v);
        } else if (k == "lead") s.vectorLead = ints(v, 1)[0];
        else if (k == "payload") AppendHex(s.payload, v);
        else if (k == "vector_rect") {
            const std::vector<std::string> q = SplitComma(v);
            if (q.size() < 5 || q.size() > 7) Bad("vector_rect takes X0,Y0,X1,Y1,COLOUR[,FRINGE[,CLIP]]");
            WadVectorRect r;
            r.x0 = F32(q[0]), r.y0 = F32(q[1]), r.x1 = F32(q[2]), r.y1 = F32(q[3]);
            r.colour = U32(q[4]);
            if (q.size() > 5) r.fringe = U32(q[5]) != 0;
            if (q.size() > 6) r.clipDepth = static_cast<int32_t>(Int(q[6], INT32_MIN, INT32_MAX));
            rects.push_back(r);
        } else if (k == "skeleton")
            SkeletalPayload(s.payload, v);
        else if (k == "sequence") {
            s.sequence.emplace();
            AppendHex(*s.sequence, v);
        } else if (k == "own_sequence") m_spriteSequenceUses.emplace_back(m_sprites.size(), v); else if (k == "nineslice") s.nineSlice = ints(v, 10);
        else Bad("unknown sprite key \"" + k + "\"");
    }
    if (!rects.empty()) {
        if (s.kind != 1 && s.kind != 3) Bad("vector_rect needs kind=1 or kind=3");
        const std::vector<uint8_t> blob = WadVectorBlob(WadVectorRects(s.kind == 3, std::max(s.vectorLead, 4), rects));
        s.payload.insert(s.payload.end(), blob.begin(), blob.end());
    }
    m_sprites.push_back(std::move(s));
}

void CReader::Font(const std::vector<Token>& t) {
    static const char* usage =
        "font NAME [display=T] [size=F] [bold] [italic] [range=N] [last=N] [sheet=E] [scale=X,Y] "
        "[ascender_offset=N] [ascender=N] [spread=N] [line_height=N]";
    Need(t, 2, SIZE_MAX, usage);
    Mention("FONT");
    WadFont f;
    if (!t[1].quoted && t[1].text == "-") {
        Need(t, 2, 2, "font -");
        f.empty = true;
        m_fonts.push_back(std::move(f));
        return;
    }
    f.name = t[1].text;
    for (size_t i = 2; i < t.size(); ++i) {
        const std::string k = t[i].eq == std::string::npos ? t[i].text : t[i].Key();
        const std::string v = t[i].eq == std::string::npos ? "1" : t[i].Value();
        if (k == "display") f.displayName = v;
        else if (k == "size") f.size = F32(v);
        else if (k == "bold") f.bold = U32(v) != 0;
        else if (k == "italic") f.italic = U32(v) != 0;
        else if (k == "range") f.range = U32(v);
        else if (k == "last") f.last = U32(v);
        else if (k == "sheet") f.sheet = U32(v);
        else if (k == "scale") {
            const std::vector<std::string> q = SplitComma(v);
            if (q.size() != 2) Bad("scale takes X,Y");
            f.xscale = F32(q[0]), f.yscale = F32(q[1]);
        } else if (k == "ascender_offset") f.ascenderOffset = I32(v);
        else if (k == "ascender") f.ascender = I32(v);
        else if (k == "spread") f.spread = I32(v);
        else if (k == "line_height") f.lineHeight = I32(v);
        else Bad(std::string("usage: ") + usage);
    }
    m_fonts.push_back(std::move(f));
}

void CReader::Glyph(const std::vector<Token>& t) {
    static const char* usage = "glyph CHAR X,Y,W,H SHIFT OFFSET [yoffset=N] [kern=PREV:AMOUNT,...]";
    Need(t, 5, 7, usage);
    if (m_fonts.empty() || m_fonts.back().empty) Bad("a glyph belongs to the font line before it");
    WadGlyph g;
    g.ch = static_cast<uint16_t>(Int(t[1].text, 0, 0xFFFF));
    const std::vector<std::string> r = SplitComma(t[2].text);
    if (r.size() != 4) Bad(std::string("usage: ") + usage);
    const auto i16 = [](const std::string& v) { return static_cast<int16_t>(Int(v, INT16_MIN, INT16_MAX)); };
    g.x = i16(r[0]), g.y = i16(r[1]), g.w = i16(r[2]), g.h = i16(r[3]);
    g.shift = i16(t[3].text);
    g.offset = i16(t[4].text);
    for (size_t i = 5; i < t.size(); ++i) {
        if (t[i].eq == std::string::npos) Bad(std::string("usage: ") + usage);
        const std::string k = t[i].Key(), v = t[i].Value();
        if (k == "yoffset") g.yoffset = i16(v);
        else if (k == "kern") {
            for (const std::string& pair : SplitComma(v)) {
                const size_t colon = pair.find(':');
                if (colon == std::string::npos) Bad("kern takes PREV:AMOUNT pairs");
                g.kerning.emplace_back(static_cast<uint16_t>(Int(pair.substr(0, colon), 0, 0xFFFF)),
                                       i16(pair.substr(colon + 1)));
            }
        } else Bad(std::string("usage: ") + usage);
    }
    m_fonts.back().glyphs.push_back(std::move(g));
}

}  // namespace

bool WadDesc_Parse(std::string_view text, const std::string& baseDir, WadDescription& out, std::string& error,
                   const WadDescOptions& options) {
    CReader reader(baseDir, options, out);
    try {
        reader.Text(text, "");
        reader.Finish();
    } catch (const std::runtime_error& e) {
        error = e.what();
        return false;
    }
    return true;
}

bool WadDesc_Build(const WadDescription& desc, WadImage& game, WadImage& side, std::string& error) {
    try {
        game = desc.game.Build();
        for (const auto& [fault, tag] : desc.faults) Wad_Malform(game, fault, tag);
        if (desc.hasSide) side = desc.side.Build();
    } catch (const std::runtime_error& e) {
        error = e.what();
        return false;
    }
    return true;
}

bool WadDesc_AssetHeader(const WadDescription& desc, const std::string& source, std::string& text, std::string& error) {
    std::vector<std::string> kinds;  // in the order of their first asset
    std::map<std::string, const WadAssetName*> seen;
    for (const WadAssetName& a : desc.assets) {
        bool identifier = !a.name.empty() && !(a.name[0] >= '0' && a.name[0] <= '9');
        for (char c : a.name)
            identifier =
                identifier && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
        if (!identifier) {
            error = a.where + ": " + a.kind + " name \"" + a.name +
                    "\" is not a C++ identifier, so the asset header cannot name it";
            return false;
        }
        if (std::find(kinds.begin(), kinds.end(), a.kind) == kinds.end()) kinds.push_back(a.kind);
        auto [it, fresh] = seen.emplace(a.name, &a);
        if (!fresh) {
            error = a.where + ": " + a.kind + " name \"" + a.name + "\" is already the name of a " + it->second->kind +
                    " (" + it->second->where + ")";
            return false;
        }
    }
    // In a namespace of their own that every includer sees: a qualified name
    // (a library's namespace) still finds its namespace when an asset bears
    // the same name.
    text = "// Generated by wadkit from " + source +
           ": the index of each named asset.\n// Do not edit; change the description instead.\n#pragma once\n#include "
           "<cstdint>\n\nnamespace assets {\n";
    for (const std::string& kind : kinds) {
        bool first = true;
        for (const WadAssetName& a : desc.assets) {
            if (a.kind != kind) continue;
            if (first) text += "\n// " + kind + "s\n";
            first = false;
            text += "constexpr int32_t " + a.name + " = " + std::to_string(a.index) + ";\n";
        }
    }
    text += "\n}  // namespace assets\nusing namespace assets;\n";
    return true;
}

// ---- curves and sequences --------------------------------------------------------------

namespace {

// X:Y[:IX:IY:OX:OY] points separated by ';'.
WadCurveChannel ChannelOf(const std::string& v) {
    const std::vector<std::string> q = SplitComma(v);
    if (q.size() < 3 || q.size() > 4) Bad("channel=NAME,TYPE,ITERATIONS[,X:Y;X:Y...]");
    WadCurveChannel c;
    if (q[0] != "-") c.name = q[0];
    c.type = static_cast<int32_t>(Int(q[1], INT32_MIN, INT32_MAX));
    c.iterations = static_cast<int32_t>(Int(q[2], INT32_MIN, INT32_MAX));
    if (q.size() == 4)
        for (const std::string& pt : SplitOn(q[3], ';')) {
            const std::vector<std::string> f = SplitOn(pt, ':');
            if (f.size() != 2 && f.size() != 6) Bad("a point is X:Y or X:Y:IX:IY:OX:OY");
            WadCurvePoint p;
            float* dst[] = {&p.posx, &p.value, &p.inX, &p.inY, &p.outX, &p.outY};
            for (size_t i = 0; i < f.size(); ++i) *dst[i] = F32(f[i]);
            c.points.push_back(p);
        }
    return c;
}

}  // namespace

void CReader::Curve(const std::vector<Token>& t) {
    Need(t, 2, SIZE_MAX, "curve NAME|- [channel=NAME,TYPE,ITERATIONS,X:Y;...]...");
    Mention("ACRV");
    WadCurve c;
    if (!t[1].quoted && t[1].text == "-") c.empty = true;
    else c.name = t[1].text;
    for (size_t i = 2; i < t.size(); ++i) {
        if (t[i].eq == std::string::npos || t[i].Key() != "channel") Bad("a curve takes channel= keys");
        c.channels.push_back(ChannelOf(t[i].Value()));
    }
    m_curves.push_back(std::move(c));
}

void CReader::Sequence(const std::vector<Token>& t) {
    static const char* usage =
        "sequence NAME|- [loop=N] [speed=F] [speed_type=N] [length=F] [origin=X,Y] [volume=F] [sprite=1]";
    Need(t, 2, SIZE_MAX, usage);
    WadSequence s;
    bool sprite = false;
    if (!t[1].quoted && t[1].text == "-") s.empty = true;
    else s.name = t[1].text;
    for (size_t i = 2; i < t.size(); ++i) {
        if (t[i].eq == std::string::npos) Bad(std::string("usage: ") + usage);
        const std::string k = t[i].Key(), v = t[i].Value();
        if (k == "loop") s.loopMode = static_cast<int32_t>(Int(v, INT32_MIN, INT32_MAX));
        else if (k == "speed") s.speed = F32(v);
        else if (k == "speed_type") s.speedType = static_cast<int32_t>(Int(v, INT32_MIN, INT32_MAX));
        else if (k == "length") s.length = F32(v);
        else if (k == "origin") {
            const std::vector<std::string> q = SplitComma(v);
            if (q.size() != 2) Bad("origin=X,Y");
            s.xorigin = static_cast<int32_t>(Int(q[0], INT32_MIN, INT32_MAX));
            s.yorigin = static_cast<int32_t>(Int(q[1], INT32_MIN, INT32_MAX));
        } else if (k == "volume") s.volume = F32(v);
        else if (k == "sprite") sprite = U32(v) != 0;
        else Bad("unknown sequence key \"" + k + "\"");
    }
    m_trackPath.clear();
    if (sprite) {
        m_spriteSequences.push_back(std::move(s));
        m_sequence = &m_spriteSequences.back();
    } else {
        Mention("SEQN");
        m_sequences.push_back(std::move(s));
        m_sequence = &m_sequences.back();
    }
}

void CReader::SequenceLine(const std::string& d, const std::vector<Token>& t) {
    WadSequence& s = CurrentSequence(d);
    // FRAME [length=F] [stretch=N] [disabled=N] and the ch= keys.
    const auto keyframeHead = [&](float* frame, float* length, int32_t* stretch, int32_t* disabled,
                                  std::vector<std::vector<std::string>>* channels) {
        Need(t, 2, SIZE_MAX, (d + " FRAME [length=F] [stretch=N] [disabled=N] [ch=C,...]...").c_str());
        *frame = F32(t[1].text);
        for (size_t i = 2; i < t.size(); ++i) {
            if (t[i].eq == std::string::npos) Bad(d + ": keys are length=, stretch=, disabled= and ch=");
            const std::string k = t[i].Key(), v = t[i].Value();
            if (k == "length") *length = F32(v);
            else if (k == "stretch") *stretch = static_cast<int32_t>(Int(v, INT32_MIN, INT32_MAX));
            else if (k == "disabled") *disabled = static_cast<int32_t>(Int(v, INT32_MIN, INT32_MAX));
            else if (k == "ch") channels->push_back(SplitComma(v));
            else Bad(d + ": unknown key \"" + k + "\"");
        }
    };
    if (d == "seq_message" || d == "seq_moment") {
        WadSeqEventKeyframe k;
        std::vector<std::vector<std::string>> channels;
        keyframeHead(&k.frame, &k.length, &k.stretch, &k.disabled, &channels);
        for (const std::vector<std::string>& c : channels) {
            WadSeqEventChannel ec;
            ec.channel = static_cast<int32_t>(Int(c.at(0), INT32_MIN, INT32_MAX));
            for (size_t i = 1; i < c.size(); ++i)
                ec.texts.push_back(c[i] == "-" ? std::nullopt : std::optional<std::string>(c[i]));
            k.channels.push_back(std::move(ec));
        }
        (d == "seq_message" ? s.messages : s.moments).push_back(std::move(k));
    } else if (d == "seq_event") {
        Need(t, 3, 3, "seq_event INDEX FUNCTION|-");
        WadSeqEventFunction e;
        e.index = static_cast<int32_t>(Int(t[1].text, INT32_MIN, INT32_MAX));
        if (t[2].quoted || t[2].text != "-") e.name = t[2].text;
        s.events.push_back(std::move(e));
    } else if (d == "seq_track") {
        static const char* usage =
            "seq_track DEPTH MODEL NAME|- [prefix=XX] [sub_type=N] [traits=N] [apply_once=N] [tag=K[,ID]]... "
            "[curve=NAME]... [resource=TEXT]... [interpolation=N]";
        Need(t, 4, SIZE_MAX, usage);
        const size_t depth = static_cast<size_t>(Int(t[1].text, 0, 1000));
        if (depth > m_trackPath.size()) Bad("a track at depth " + std::to_string(depth) + " needs a parent");
        WadSeqTrack tr;
        tr.model = t[2].text;
        if (t[3].quoted || t[3].text != "-") tr.name = t[3].text;
        for (size_t i = 4; i < t.size(); ++i) {
            if (t[i].eq == std::string::npos) Bad(std::string("usage: ") + usage);
            const std::string k = t[i].Key(), v = t[i].Value();
            if (k == "prefix") tr.prefix = v;
            else if (k == "sub_type") tr.subType = static_cast<int32_t>(Int(v, INT32_MIN, INT32_MAX));
            else if (k == "traits") tr.traits = static_cast<int32_t>(Int(v, INT32_MIN, INT32_MAX));
            else if (k == "apply_once") tr.applyOnce = static_cast<int32_t>(Int(v, INT32_MIN, INT32_MAX));
            else if (k == "interpolation") tr.interpolation = static_cast<int32_t>(Int(v, INT32_MIN, INT32_MAX));
            else if (k == "tag") {
                const std::vector<std::string> q = SplitComma(v);
                WadSeqTag g;
                g.kind = static_cast<int32_t>(Int(q.at(0), INT32_MIN, INT32_MAX));
                if (g.kind == 0) {
                    if (q.size() != 2) Bad("a link tag is tag=0,ID");
                    g.target = static_cast<int32_t>(Int(q[1], INT32_MIN, INT32_MAX));
                }
                tr.tags.push_back(g);
            } else if (k == "curve") {
                WadSeqResource r;
                r.type = "KVAnimCurve";
                r.curve = NamedCurve(v);
                tr.resources.push_back(std::move(r));
            } else if (k == "resource") {
                WadSeqResource r;
                if (v != "-") r.type = v;
                tr.resources.push_back(std::move(r));
            } else Bad("unknown seq_track key \"" + k + "\"");
        }
        m_trackPath.resize(depth);
        if (depth == 0) {
            m_trackPath.push_back(s.tracks.size());
            s.tracks.push_back(std::move(tr));
        } else {
            WadSeqTrack& parent = TrackAt(depth - 1);
            m_trackPath.push_back(parent.children.size());
            parent.children.push_back(std::move(tr));
        }
    } else if (d == "seq_key") {
        if (m_trackPath.empty()) Bad("seq_key needs a seq_track line before it");
        WadSeqTrack& tr = TrackAt(m_trackPath.size() - 1);
        WadSeqKeyframe k;
        std::vector<std::vector<std::string>> channels;
        keyframeHead(&k.frame, &k.length, &k.stretch, &k.disabled, &channels);
        for (const std::vector<std::string>& c : channels) {
            WadSeqChannel ch;
            ch.channel = static_cast<int32_t>(Int(c.at(0), INT32_MIN, INT32_MAX));
            for (size_t i = 1; i < c.size(); ++i) {
                const std::string& f = c[i];
                const size_t colon = f.find(':');
                if (colon == std::string::npos) Bad("a key word is i:N, u:N, f:F, s:TEXT or curve:NAME");
                const std::string kind = f.substr(0, colon), v = f.substr(colon + 1);
                WadSeqWord w;
                if (kind == "i") w.bits = static_cast<uint32_t>(Int(v, INT32_MIN, INT32_MAX));
                else if (kind == "u") w.bits = U32(v);
                else if (kind == "f") {
                    const float x = F32(v);
                    std::memcpy(&w.bits, &x, 4);
                } else if (kind == "s") {
                    w.isText = true;
                    if (v != "-") w.text = v;
                } else if (kind == "curve") {
                    ch.curve = NamedCurve(v);
                    continue;
                } else Bad("a key word is i:N, u:N, f:F, s:TEXT or curve:NAME");
                ch.words.push_back(std::move(w));
            }
            k.channels.push_back(std::move(ch));
        }
        tr.keyframes.push_back(std::move(k));
    } else {
        Bad("unknown directive " + d);
    }
}
