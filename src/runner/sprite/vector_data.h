// Vector art of the two vector sprite kinds: kind 1 (a dictionary of shapes
// and bitmaps placed by a timeline of frames) and kind 3 (a list of shapes and
// a table naming the shape of each frame). Shapes arrive cut into triangles,
// with the outline edges and outward offsets the anti-aliasing fringe is built
// from when drawing.
//
// Every array is copied out of the blob, so the blob may go once loaded. The
// readers check every count, length and index against the blob and refuse
// (false, with the reason in VectorData_LastError) what does not fit: saved
// vector files come from the user-writable save area.
//
// Textures for gradient ramps and embedded bitmaps are made by the drawing
// floor on first draw from what is kept here; it installs how they (and the
// shapes' render-cache maps) are released. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

class CSprite;
struct GR_Texture;

enum : int32_t {
    VECTOR_ITEM_EMPTY = 0,
    VECTOR_ITEM_SHAPE = 1,
    VECTOR_ITEM_BITMAP = 2,
};

enum : int32_t {
    VECTOR_FILL_ABSENT = 0,
    VECTOR_FILL_SOLID = 1,
    VECTOR_FILL_GRADIENT = 2,
    VECTOR_FILL_BITMAP = 3,
};

// A 4x4 matrix for row vectors from the six values m0..m5 of the layout:
// (x, y) goes to (m0 x + m1 y + m2, m3 x + m4 y + m5).
void VectorMatrix_FromSix(float out[16], const float six[6]);

struct VectorGradientStop {
    uint32_t ratio;  // 0..255
    uint32_t colour;
};

struct VectorFillStyle {
    int32_t type = VECTOR_FILL_ABSENT;
    uint32_t colour = 0;  // solid
    // Gradient: kind 0 linear, 1 radial (others get no ramp), the frame image
    // it is drawn from (-1 none), the matrix and the stops.
    int32_t gradientKind = 0;
    int32_t gradientImage = -1;
    float matrix[16] = {};
    std::vector<VectorGradientStop> stops;
    // The ramp image of a linear (256 x 1) or radial (64 x 64) gradient and
    // its texture once made (-1 none yet).
    std::vector<uint32_t> rampPixels;  // RGBA, byte 0 red
    int32_t rampWidth = 0, rampHeight = 0;
    int32_t rampTexture = -1;
    // Bitmap: the fill kind (0, 2 repeat; 1, 3 clamp), the bitmap's id and
    // its index in the item list (-1 when no earlier item has that id).
    int32_t bitmapFillKind = 0;
    int32_t bitmapId = 0;
    int32_t bitmapItem = -1;
};

// One mesh: a fill and a stroke, each triangles with an optional fringe.
// Indices are the stored words' low 16 bits, all checked against their arrays.
struct VectorMesh {
    int32_t fillStyle = -1;  // negative: no fill
    int32_t lineStyle = -1;  // negative: no stroke
    std::vector<float> vertices;         // x, y
    std::vector<uint32_t> colours;       // one per vertex, or none
    std::vector<uint16_t> triangles;     // 3 per triangle
    std::vector<float> strokeVertices;   // x, y
    std::vector<uint16_t> strokeTriangles;
    std::vector<uint16_t> fringeEdges;   // 2 per edge
    std::vector<float> fringeOffsets;    // x, y per vertex
    std::vector<uint16_t> strokeFringeEdges;
    std::vector<float> strokeFringeOffsets;
    uint32_t vertexCount = 0;  // as stored (drawing skips a fill past 65536)

    uint32_t TriangleCount() const { return uint32_t(triangles.size() / 3); }
    uint32_t StrokeTriangleCount() const { return uint32_t(strokeTriangles.size() / 3); }
};

struct VectorSubshape {
    std::vector<VectorFillStyle> fills;
    std::vector<uint32_t> lineColours;
    std::vector<VectorMesh> meshes;
};

struct VectorCacheMap;

struct VectorShape {
    std::vector<VectorSubshape> subshapes;
    float bounds[4] = {};  // xmin, xmax, ymin, ymax
    uint32_t baseVertexCount = 0;  // 3 x the drawable triangles
    uint32_t fullVertexCount = 0;  // that plus 6 per fringe edge
    bool textured = false;         // a gradient without vertex colours, or a bitmap fill
    VectorCacheMap* cacheMap = nullptr;  // the render cache's, made on the first cached draw
};

struct VectorBitmap {
    int32_t format = 0;
    int32_t width = 0, height = 0;  // the decoded size once decoded
    int32_t frameImage = -1;        // an entry of the sprite's frames (version 8 on), else -1
    // Before version 8 the bitmap's own bytes: formats 5 to 9 are turned into
    // RGBA here; formats 0 to 4 (JPEG, PNG, GIF) are kept encoded, with the
    // shared JPEG tables, until the drawing floor decodes them.
    std::vector<uint8_t> encoded;
    std::vector<uint8_t> alpha;      // format 2: a zlib stream
    std::vector<uint32_t> pixels;    // RGBA once decoded
    bool decodeTried = false;
    int32_t texture = -1;
};

struct VectorItem {
    int32_t type = VECTOR_ITEM_EMPTY;
    uint32_t id = 0;
    VectorShape* shape = nullptr;
    VectorBitmap* bitmap = nullptr;
};

struct VectorPlacedObject {
    uint32_t drawFlag = 0;
    int32_t item = 0;
    int32_t depth = 0;
    int32_t clipDepth = 0;
    int32_t mult[4] = {256, 256, 256, 256};  // colour-byte order
    int32_t add[4] = {};
    float bounds[4] = {};
    float matrix[16] = {};
};

struct VectorFrame {
    float bounds[4] = {};
    std::vector<VectorPlacedObject> objects;
};

struct VectorTimeline {
    uint32_t reserved = 0;
    float bounds[4] = {};  // xmin, xmax, ymin, ymax in pixels
    int32_t width = 0, height = 0;
    std::vector<VectorFrame> frames;
};

// Everything a vector sprite owns of its art.
struct VectorSpriteData {
    int32_t version = 4;
    std::vector<uint8_t> jpegTables;
    // Kind 1.
    std::vector<VectorItem> items;
    VectorTimeline timeline;
    bool hasTimeline = false;
    // Kind 3.
    std::vector<VectorShape*> shapes;
    std::vector<uint32_t> frameTable;

    VectorSpriteData() = default;
    VectorSpriteData(const VectorSpriteData&) = delete;
    VectorSpriteData& operator=(const VectorSpriteData&) = delete;
    ~VectorSpriteData();
};

// Reads a kind-1 blob (`size` bytes) into the sprite. False (the sprite
// keeping what it had) for a null blob or one that does not fit its layout.
bool VectorData_LoadSWF(CSprite* sprite, const uint8_t* blob, uint64_t size, int32_t originX, int32_t originY);
// The same for a kind-3 blob of layout version `version`.
bool VectorData_LoadSVG(CSprite* sprite, const uint8_t* blob, uint64_t size, int32_t originX, int32_t originY,
                        int32_t version);
// Why the last load refused its blob.
const char* VectorData_LastError();

// Sets the two vertex counts and the textured flag of a shape.
void VectorShape_CountVertices(VectorShape* shape);
// The colour of a gradient at a position (clamped to 0..255).
uint32_t VectorGradient_ColourAt(const VectorFillStyle& gradient, int32_t position);
// Fills the ramp image of a gradient of kind 0 or 1 (nothing for others).
void VectorGradient_BuildRamp(VectorFillStyle* gradient);
// The run-length masks (each byte a run: bit 7 the value, bits 0-6 the
// length minus 1) made the sprite's masks, sized from its bounding box; made
// only for collision kind 1. A run past the mask's end is cut there.
void VectorData_DecodeMasks(CSprite* sprite, const std::vector<std::vector<uint8_t>>& masks);

// How textures and render-cache maps the drawing floor made are released
// with their sprite; installed by that floor before it makes any.
struct VectorReleaseHooks {
    void (*releaseTexture)(int32_t id) = nullptr;
    void (*releaseCacheMap)(VectorShape* shape) = nullptr;
};
void VectorData_SetReleaseHooks(const VectorReleaseHooks& hooks);
