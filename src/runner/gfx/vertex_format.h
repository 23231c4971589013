// Vertex formats: the layout of one vertex of a script's vertex buffer, an
// ordered list of elements (a data type and a usage each) packed back to back.
// A format is built element by element and, once ended, gets an id of its own
// (bit 24 set) that the batcher, vertex buffers and shaders resolve through
// VertexFormat_Get. Formats with the same elements are not merged. Ids are
// never reused. Main thread only; unasserted: formats are read per vertex.
#pragma once
#include <cstdint>
#include <vector>

// Element types, as scripts number them.
enum VertexType : int32_t {
    kVertexType_Float1 = 1,
    kVertexType_Float2 = 2,
    kVertexType_Float3 = 3,
    kVertexType_Float4 = 4,
    kVertexType_Colour = 5,  // four bytes read as 0..1
    kVertexType_UByte4 = 6,  // four bytes read as integers
};

// Element usages: what an element means to a shader (its semantic).
enum VertexUsage : int32_t {
    kVertexUsage_Position = 1,
    kVertexUsage_Colour = 2,
    kVertexUsage_Normal = 3,
    kVertexUsage_TexCoord = 4,
    kVertexUsage_BlendWeight = 5,
    kVertexUsage_BlendIndices = 6,
    kVertexUsage_PSize = 7,
    kVertexUsage_Tangent = 8,
    kVertexUsage_Binormal = 9,
    kVertexUsage_TessFactor = 10,
    kVertexUsage_PositionT = 11,
    kVertexUsage_Fog = 12,
    kVertexUsage_Depth = 13,
    kVertexUsage_Sample = 14,
    kVertexUsageCount = 15,
};

constexpr uint32_t kVertexFormatIdBit = 0x1000000;
// Element bits are one bit of a 32-bit word each.
constexpr int32_t kVertexFormatMaxElements = 32;

inline bool VertexFormat_IsId(uint32_t vertexKind) { return (vertexKind & kVertexFormatIdBit) != 0; }

// Bytes, components and bytes per component of a type; 0 for any other number.
int32_t VertexType_Size(int32_t type);
int32_t VertexType_ComponentCount(int32_t type);
int32_t VertexType_ComponentSize(int32_t type);
// The device's number of the type's format (R32G32B32A32_FLOAT for any other type).
int32_t VertexType_DeviceFormat(int32_t type);
// The GPU layer's attribute type of a type (kGpuAttrib_*; float4 for any other).
int32_t VertexType_AttribType(int32_t type);
// The semantic name of a usage ("POSITION"); "INVALID" outside 1..14.
const char* VertexUsage_SemanticName(int32_t usage);

struct VertexElement {
    int32_t offset;  // bytes from the start of the vertex
    int32_t type;
    int32_t usage;
    uint32_t bit;  // 1, 2, 4, ... by position; what a checked writer tracks
};

// How one element reaches a shader's input.
struct VertexInputElement {
    int32_t usage;
    int32_t usageIndex;  // earlier elements of the same usage
    int32_t deviceFormat;
    int32_t slot;        // always 0
    int32_t offset;
    int32_t perVertex;   // always 0
    int32_t stepRate;    // always 0
};

struct VertexFormat {
    int32_t id = 0;
    std::vector<VertexElement> elements;
    std::vector<VertexInputElement> inputElements;  // filled when the format is ended
    uint32_t bitMask = 0;
    uint32_t stride = 0;
    uint32_t usageMask = 0;  // bit u for every usage u present
    VertexFormat* prev = nullptr;  // the bucket's list
    VertexFormat* next = nullptr;

    int32_t ElementCount() const { return int32_t(elements.size()); }
    void AddElement(int32_t type, int32_t usage, uint32_t bit);
    bool Equals(const VertexFormat& other) const;
};

// The ended format of an id; null for any other id.
VertexFormat* VertexFormat_Get(uint32_t id);
bool VertexFormat_Exists(uint32_t id);
void VertexFormat_BuildInputElements(VertexFormat* format);
void VertexFormat_FreeInputElements(VertexFormat* format);
// Every format deleted (the batch is drawn first); numbering goes on.
void VertexFormat_FreeAll();
// Counts deletions: a holder of a format's copy looks the id up again only
// when this has moved since it last did.
extern uint32_t g_vertexFormatDeletions;
inline uint32_t VertexFormat_Deletions() { return g_vertexFormatDeletions; }
int32_t VertexFormat_Count();

// The builder behind the vertex_format builtins.
// Starts a format; false when one is being built already.
bool VertexFormat_Begin();
bool VertexFormat_Building();
// Adds an element with the next element bit: 0 when added, 1 when no format
// is being built, 2 when it already holds 32 elements.
int32_t VertexFormat_AddElement(int32_t type, int32_t usage);
// Ends the format under construction and puts it in the table; its id, or -1
// when none is being built.
int32_t VertexFormat_End();
// Flushes the batch, then deletes an ended format (nothing for an unknown id).
void VertexFormat_Delete(uint32_t id);
