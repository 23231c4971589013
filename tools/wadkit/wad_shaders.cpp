// SHDR: u32 count, count offsets of shader entries (0 for an empty slot). An
// entry: 0 string name, 4 type (bit 31: an extended block follows the
// attribute names), 8 six unused program offsets, 32 vertex blob, 36 pixel
// blob (one of them 0: the other is an error text), 40 u32 n, 44 n attribute
// name strings; with bit 31 an i32 version and, from version 1, four
// {offset, length} pairs. A blob: a 52-byte header {0 word, 4 blocks, 8
// uniforms, 12 samplers, 16 unused count, 20 inputs, 24 code bytes, 28 block
// records, 32 uniform records, 36 sampler records, 40 unused list, 44 input
// records, 48 code}, the records (20, 32, 12 and 20 bytes), their names and
// the NUL-terminated code; offsets inside a blob count from its start.
#include <cstring>
#include <stdexcept>

#include "wadkit.h"

namespace {

struct TypeShape {
    const char* name;
    int32_t columns, rows;
    bool matrix;
};
constexpr TypeShape kTypes[] = {
    {"float", 1, 1, false}, {"int", 1, 1, false},  {"vec2", 2, 1, false}, {"vec3", 3, 1, false},
    {"vec4", 4, 1, false},  {"ivec2", 2, 1, false}, {"ivec3", 3, 1, false}, {"ivec4", 4, 1, false},
    {"mat2", 2, 2, true},   {"mat3", 3, 3, true},  {"mat4", 4, 4, true},
};

uint32_t AlignUp(uint32_t v, uint32_t to) { return (v + to - 1) / to * to; }

class Blob {
public:
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void Put(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
    }
    uint32_t Size() const { return uint32_t(bytes.size()); }
    void Text(const std::string& t) {
        bytes.insert(bytes.end(), t.begin(), t.end());
        bytes.push_back(0);
    }
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> BuildBlob(const WadShaderStage& st) {
    uint32_t uniformCount = 0;
    for (const WadShaderBlock& b : st.blocks) uniformCount += uint32_t(b.uniforms.size());
    Blob blob;
    blob.bytes.resize(52, 0);
    blob.Put(0, 0x4B565348);  // the header word, kept as it is
    blob.Put(4, uint32_t(st.blocks.size()));
    blob.Put(8, uniformCount);
    blob.Put(12, uint32_t(st.samplers.size()));
    blob.Put(20, uint32_t(st.inputs.size()));
    blob.Put(24, uint32_t(st.code.size()));
    // Records first with their name fields patched once the names are placed.
    std::vector<std::pair<uint32_t, std::string>> names;
    blob.Put(28, blob.Size());
    for (const WadShaderBlock& b : st.blocks) {
        uint32_t end = 0;
        for (const WadShaderUniform& u : b.uniforms) Wad_Std140(u, end, &end);
        names.emplace_back(blob.Size(), b.name);
        blob.U32(0);
        blob.U32(b.slot);
        blob.U32(0);
        blob.U32(0);
        blob.U32(b.size ? *b.size : AlignUp(end, 16));
    }
    blob.Put(32, blob.Size());
    for (size_t bi = 0; bi < st.blocks.size(); ++bi) {
        uint32_t end = 0;
        for (const WadShaderUniform& u : st.blocks[bi].uniforms) {
            const WadStd140 l = Wad_Std140(u, end, &end);
            names.emplace_back(blob.Size(), u.name);
            blob.U32(0);
            blob.U32(uint32_t(bi));
            blob.U32(l.offset);
            blob.U32(l.size);
            blob.U32(uint32_t(l.cls));
            blob.U32(uint32_t(l.columns));
            blob.U32(uint32_t(l.rows));
            blob.U32(u.elements);
        }
    }
    blob.Put(36, blob.Size());
    for (const WadShaderSampler& s : st.samplers) {
        names.emplace_back(blob.Size(), s.name);
        blob.U32(0);
        blob.U32(s.slot);
        blob.U32(0);
    }
    blob.Put(40, blob.Size());
    blob.Put(44, blob.Size());
    for (const WadShaderInput& in : st.inputs) {
        names.emplace_back(blob.Size(), in.semantic);
        blob.U32(0);
        blob.U32(in.index);
        blob.U32(0);
        blob.U32(0);
        blob.U32(0);
    }
    for (const auto& [at, name] : names) {
        blob.Put(at, blob.Size());
        blob.Text(name);
    }
    blob.Put(48, blob.Size());
    blob.Text(st.code);
    return blob.bytes;
}

}  // namespace

WadStd140 Wad_Std140(const WadShaderUniform& u, uint32_t offset, uint32_t* end) {
    const TypeShape* shape = nullptr;
    for (const TypeShape& t : kTypes)
        if (u.type == t.name) shape = &t;
    if (!shape) throw std::runtime_error("shader uniform " + u.name + ": unknown type " + u.type);
    WadStd140 l{};
    l.columns = shape->columns;
    l.rows = shape->rows;
    l.cls = shape->matrix ? 5 : (shape->columns > 1 ? 1 : 0);
    const uint32_t vector = 4 * uint32_t(shape->columns);
    if (shape->matrix) {
        // Columns of vec4 stride; the last one unpadded in the recorded size.
        const uint32_t count = u.elements ? u.elements : 1;
        l.offset = AlignUp(offset, 16);
        l.size = (count * uint32_t(shape->columns) - 1) * 16 + 4 * uint32_t(shape->rows);
        *end = l.offset + count * uint32_t(shape->columns) * 16;
    } else if (u.elements) {
        l.offset = AlignUp(offset, 16);
        l.size = (u.elements - 1) * 16 + vector;
        *end = l.offset + u.elements * 16;
    } else {
        const uint32_t align = shape->columns == 1 ? 4 : shape->columns == 2 ? 8 : 16;
        l.offset = AlignUp(offset, align);
        l.size = vector;
        *end = l.offset + vector;
    }
    return l;
}

uint32_t CWadWriter::AddShaders(const std::vector<WadShader>& shaders) {
    CWadPayload p;
    const uint32_t n = uint32_t(shaders.size());
    p.Count(n);
    auto entrySize = [](const WadShader& s) {
        uint32_t size = 44 + 4 * uint32_t(s.attributes.size());
        if (s.extendedVersion) size += *s.extendedVersion >= 1 ? 36 : 4;
        return size;
    };
    uint32_t at = 4 + 4 * n;
    for (const WadShader& s : shaders) {
        if (s.empty) {
            p.U32(0);
            continue;
        }
        p.Offset(WadTarget::Self(at));
        at += entrySize(s);
    }
    // The blobs (or error texts) of every entry, placed after all entries.
    struct Placed {
        std::vector<uint8_t> vertex, pixel;
        std::vector<std::vector<uint8_t>> extended;
    };
    std::vector<Placed> placed(shaders.size());
    uint32_t blobAt = at;
    std::vector<uint32_t> vertexAt(shaders.size()), pixelAt(shaders.size());
    std::vector<std::vector<uint32_t>> extendedAt(shaders.size());
    auto text = [](const std::string& t) {
        std::vector<uint8_t> b(t.begin(), t.end());
        b.push_back(0);
        return b;
    };
    for (size_t i = 0; i < shaders.size(); ++i) {
        const WadShader& s = shaders[i];
        if (s.empty) continue;
        Placed& pl = placed[i];
        if (s.vertex.error) pl.vertex = text(*s.vertex.error);
        else if (!s.pixel.error) pl.vertex = BuildBlob(s.vertex);
        if (s.pixel.error) pl.pixel = text(*s.pixel.error);
        else if (!s.vertex.error) pl.pixel = BuildBlob(s.pixel);
        for (const std::string& e : s.extendedBlobs) pl.extended.push_back(text(e));
        vertexAt[i] = pl.vertex.empty() ? 0 : blobAt;
        blobAt += AlignUp(uint32_t(pl.vertex.size()), 4);
        pixelAt[i] = pl.pixel.empty() ? 0 : blobAt;
        blobAt += AlignUp(uint32_t(pl.pixel.size()), 4);
        for (const auto& e : pl.extended) {
            extendedAt[i].push_back(blobAt);
            blobAt += AlignUp(uint32_t(e.size()), 4);
        }
    }
    for (size_t i = 0; i < shaders.size(); ++i) {
        const WadShader& s = shaders[i];
        if (s.empty) continue;
        p.String(Str(s.name));
        p.U32((s.type & 0x7FFFFFFFu) | (s.extendedVersion ? 0x80000000u : 0));
        p.Zeros(24);
        if (vertexAt[i]) p.Offset(WadTarget::Self(vertexAt[i]));
        else p.U32(0);
        if (pixelAt[i]) p.Offset(WadTarget::Self(pixelAt[i]));
        else p.U32(0);
        p.U32(uint32_t(s.attributes.size()));
        for (const std::string& a : s.attributes) p.String(Str(a));
        if (s.extendedVersion) {
            p.I32(*s.extendedVersion);
            if (*s.extendedVersion >= 1) {
                for (size_t k = 0; k < 4; ++k) {
                    if (k < extendedAt[i].size()) {
                        p.Offset(WadTarget::Self(extendedAt[i][k]));
                        p.U32(uint32_t(s.extendedBlobs[k].size()));
                    } else {
                        p.U32(0);
                        p.U32(0);
                    }
                }
            }
        }
    }
    for (const Placed& pl : placed) {
        for (const std::vector<uint8_t>* b : {&pl.vertex, &pl.pixel}) {
            p.Bytes(b->data(), b->size());
            p.Align(4);
        }
        for (const auto& e : pl.extended) {
            p.Bytes(e.data(), e.size());
            p.Align(4);
        }
    }
    return AddChunk("SHDR", std::move(p));
}
