#include "runner/gfx/vertex_format.h"

#include "platform/gpu/gpu.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/vertex_buffer.h"

uint32_t g_vertexFormatDeletions = 0;

namespace {

constexpr int32_t kBuckets = 128;

struct Bucket {
    VertexFormat* first = nullptr;
    VertexFormat* last = nullptr;
};

Bucket g_buckets[kBuckets];
VertexFormat* g_cache = nullptr;
int32_t g_count = 0;
// Never reset: an id names one format for the whole process.
uint32_t g_nextNumber = 0;

VertexFormat* g_building = nullptr;
uint32_t g_nextBit = 0;

Bucket& BucketOf(uint32_t id) { return g_buckets[id & (kBuckets - 1)]; }

VertexFormat* Find(uint32_t id) {
    for (VertexFormat* f = BucketOf(id).first; f; f = f->next)
        if (uint32_t(f->id) == id) return f;
    return nullptr;
}

void Unlink(VertexFormat* f) {
    Bucket& b = BucketOf(uint32_t(f->id));
    (f->prev ? f->prev->next : b.first) = f->next;
    (f->next ? f->next->prev : b.last) = f->prev;
    f->prev = f->next = nullptr;
}

}  // namespace

int32_t VertexType_Size(int32_t type) {
    switch (type) {
        case kVertexType_Float1: return 4;
        case kVertexType_Float2: return 8;
        case kVertexType_Float3: return 12;
        case kVertexType_Float4: return 16;
        case kVertexType_Colour:
        case kVertexType_UByte4: return 4;
        default: return 0;
    }
}

int32_t VertexType_ComponentCount(int32_t type) {
    switch (type) {
        case kVertexType_Float1: return 1;
        case kVertexType_Float2: return 2;
        case kVertexType_Float3: return 3;
        case kVertexType_Float4: return 4;
        case kVertexType_Colour:
        case kVertexType_UByte4: return 1;
        default: return 0;
    }
}

int32_t VertexType_ComponentSize(int32_t type) {
    return type >= kVertexType_Float1 && type <= kVertexType_UByte4 ? 4 : 0;
}

int32_t VertexType_DeviceFormat(int32_t type) {
    switch (type) {
        case kVertexType_Float1: return 41;  // R32_FLOAT
        case kVertexType_Float2: return 16;  // R32G32_FLOAT
        case kVertexType_Float3: return 6;   // R32G32B32_FLOAT
        case kVertexType_Colour: return 28;  // R8G8B8A8_UNORM
        case kVertexType_UByte4: return 30;  // R8G8B8A8_UINT
        default: return 2;                   // R32G32B32A32_FLOAT
    }
}

int32_t VertexType_AttribType(int32_t type) {
    switch (type) {
        case kVertexType_Float1: return kGpuAttrib_Float1;
        case kVertexType_Float2: return kGpuAttrib_Float2;
        case kVertexType_Float3: return kGpuAttrib_Float3;
        case kVertexType_Colour: return kGpuAttrib_UByte4Norm;
        case kVertexType_UByte4: return kGpuAttrib_UByte4;
        default: return kGpuAttrib_Float4;
    }
}

const char* VertexUsage_SemanticName(int32_t usage) {
    static const char* const kNames[kVertexUsageCount] = {
        "INVALID", "POSITION",   "COLOR",     "NORMAL", "TEXCOORD", "BLENDWEIGHT", "BLENDINDICES", "PSIZE",
        "TANGENT", "BINORMAL",   "TESSFACTOR", "POSITIONT", "FOG",    "DEPTH",       "SAMPLE"};
    return usage >= 0 && usage < kVertexUsageCount ? kNames[usage] : kNames[0];
}

void VertexFormat::AddElement(int32_t type, int32_t usage, uint32_t bit) {
    const int32_t offset = int32_t(stride);
    elements.push_back({offset, type, usage, bit});
    bitMask |= bit;
    stride = uint32_t(offset + VertexType_Size(type));
    if (usage >= 0 && usage < 32) usageMask |= 1u << usage;
}

bool VertexFormat::Equals(const VertexFormat& other) const {
    if (elements.size() != other.elements.size()) return false;
    for (size_t i = 0; i < elements.size(); ++i) {
        const VertexElement& a = elements[i];
        const VertexElement& b = other.elements[i];
        if (a.offset != b.offset || a.type != b.type || a.usage != b.usage || a.bit != b.bit) return false;
    }
    return true;
}

VertexFormat* VertexFormat_Get(uint32_t id) {
    if (g_cache && uint32_t(g_cache->id) == id) return g_cache;
    g_cache = Find(id);
    return g_cache;
}

bool VertexFormat_Exists(uint32_t id) { return Find(id) != nullptr; }

void VertexFormat_BuildInputElements(VertexFormat* format) {
    int32_t perUsage[16] = {};
    format->inputElements.clear();
    for (const VertexElement& e : format->elements) {
        const int32_t u = e.usage & 15;
        format->inputElements.push_back({e.usage, perUsage[u]++, VertexType_DeviceFormat(e.type), 0, e.offset, 0, 0});
    }
}

void VertexFormat_FreeInputElements(VertexFormat* format) {
    format->inputElements.clear();
    format->inputElements.shrink_to_fit();
}

void VertexFormat_FreeAll() {
    Graphics_Flush();
    for (Bucket& b : g_buckets) {
        for (VertexFormat* f = b.first; f;) {
            VertexFormat* next = f->next;
            delete f;
            f = next;
        }
        b = {};
    }
    g_cache = nullptr;
    g_count = 0;
    ++g_vertexFormatDeletions;
    VertexBuffer_FormatsDeleted();
    delete g_building;
    g_building = nullptr;
    g_nextBit = 0;
}

int32_t VertexFormat_Count() { return g_count; }

bool VertexFormat_Begin() {
    if (g_building) return false;
    g_building = new VertexFormat;
    g_nextBit = 1;
    return true;
}

bool VertexFormat_Building() { return g_building != nullptr; }

int32_t VertexFormat_AddElement(int32_t type, int32_t usage) {
    if (!g_building) return 1;
    if (g_nextBit == 0) return 2;
    g_building->AddElement(type, usage, g_nextBit);
    g_nextBit <<= 1;
    return 0;
}

int32_t VertexFormat_End() {
    if (!g_building) return -1;
    VertexFormat* f = g_building;
    g_building = nullptr;
    g_nextBit = 0;
    f->id = int32_t(kVertexFormatIdBit | (g_nextNumber++ & 0xFFFFFF));
    Bucket& b = BucketOf(uint32_t(f->id));
    f->prev = b.last;
    (b.last ? b.last->next : b.first) = f;
    b.last = f;
    ++g_count;
    VertexFormat_BuildInputElements(f);
    return f->id;
}

void VertexFormat_Delete(uint32_t id) {
    Graphics_Flush();
    VertexFormat* f = Find(id);
    if (!f) return;
    VertexFormat_FreeInputElements(f);
    if (g_cache == f) g_cache = nullptr;
    Unlink(f);
    delete f;
    --g_count;
    ++g_vertexFormatDeletions;
    VertexBuffer_FormatsDeleted();
}
