// wadkit: writes game data files and their ".zzdebug" side files.
//
// A file is "FORM", u32 size (file size - 8), then chunks {u32 tag, u32
// length, payload} back to back. Strings live in the STRG chunk and are
// referenced everywhere by the file offset of their first character; lists are
// a u32 count followed by u32 file offsets. Because those offsets depend on
// where every chunk lands, chunk payloads are built with symbolic references
// (CWadPayload fix-ups) and CWadWriter::Build lays the chunks out and resolves
// them in a second phase.
//
// The writer is for tests and for building the default data file. Misuse (a
// tag that is not four bytes, a blob id that does not exist, a chain distance
// that does not fit its bits) throws std::runtime_error.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// Tag as the loader reads it: four ASCII bytes as a little-endian u32.
uint32_t Wad_Tag(std::string_view fourChars);
std::string Wad_TagText(uint32_t tag);
// The side file's name: from the last '.' of the path on, replaced by
// ".zzdebug"; empty when the path has no '.' (the loader then looks for none).
std::string Wad_SideFilePath(std::string_view gamePath);

// An interned string of the STRG chunk; kNone writes offset 0 ("no string").
struct WadString {
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    uint32_t id = kNone;  // index in the STRG list
    bool IsNone() const { return id == kNone; }
};

// A position inside a registered bytecode blob.
struct WadRef {
    uint32_t blob = 0;
    uint32_t offset = 0;  // byte offset of the instruction within the blob
};

// What a fix-up resolves to: a file offset known only after layout.
struct WadTarget {
    enum class Kind : uint8_t {
        Text,   // first character of string id
        Entry,  // STRG entry {u32 length, bytes, NUL} of string id
        Self,   // position pos of the payload holding the fix-up
        Chunk,  // position pos of the payload of chunk slot id
        Blob,   // position pos of bytecode blob id
        End,    // the end of the file (for deliberately bad offsets)
    };
    Kind kind = Kind::End;
    uint32_t id = 0;
    uint32_t pos = 0;

    static WadTarget Text(WadString s) { return {Kind::Text, s.id, 0}; }
    static WadTarget Entry(WadString s) { return {Kind::Entry, s.id, 0}; }
    static WadTarget Self(uint32_t pos) { return {Kind::Self, 0, pos}; }
    static WadTarget Chunk(uint32_t slot, uint32_t pos) { return {Kind::Chunk, slot, pos}; }
    static WadTarget Blob(WadRef r) { return {Kind::Blob, r.blob, r.offset}; }
    static WadTarget End() { return {Kind::End, 0, 0}; }
};

// Role of a u32 field, recorded so that tests and fault injection can find it.
enum class EWadField : uint8_t {
    StringRef,   // file offset of a string's text (0 = none)
    Offset,      // file offset of a record or list element
    Count,       // element count of a list or table
    ChainFirst,  // first occurrence of a VARI/FUNC chain
    ChainCount,  // occurrence count of a VARI/FUNC chain
};

// A chunk payload under construction: bytes plus the fields to fix up.
class CWadPayload {
public:
    struct Fixup {
        uint32_t at;  // position of the u32 in this payload
        EWadField field;
        bool resolve;  // false: the value is already final (counts)
        WadTarget target;
        int64_t addend;
    };

    uint32_t Size() const { return static_cast<uint32_t>(bytes.size()); }
    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void U64(uint64_t v);
    void F32(float v);
    void Bytes(const void* data, size_t n);
    void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
    void Align(uint32_t to);
    // Zero-terminated text inline in this payload (side-file chunks).
    void Text(std::string_view text);
    void PutU32(uint32_t at, uint32_t v);

    void String(WadString s);
    void Offset(WadTarget t, int64_t addend = 0, EWadField field = EWadField::Offset);
    void Count(uint32_t n, EWadField field = EWadField::Count);

    std::vector<uint8_t> bytes;
    std::vector<Fixup> fixups;
};

// GEN8 at the layout of its bytecode version (byte 1). Fields the runner
// stores without using keep neutral names.
struct WadHeader {
    uint8_t quiet = 0;
    uint8_t version = 17;
    std::optional<std::string> config;   // 0 loads as "Default"
    uint32_t lastInstanceId = 100000;
    uint32_t lastTileId = 10000000;
    uint32_t gameId = 0;
    uint32_t words24[4] = {};
    std::optional<std::string> project;
    // V >= 8
    uint32_t width = 800;
    uint32_t height = 480;
    uint32_t flags = 0;  // bit 0 fullscreen, bit 12 store build, bits 16/17
    uint32_t word72 = 0;
    uint8_t bytes76[16] = {};
    uint64_t value92 = 0;
    std::optional<std::string> display;  // V >= 10
    uint64_t value104 = 0;               // V >= 11
    uint64_t value112 = 0;               // V >= 12
    uint32_t word120 = 0;                // V >= 13
    uint32_t word124 = 6502;             // V >= 14
    std::vector<uint32_t> rooms;         // room order
    // V >= 14, after the room list
    uint64_t valueAfterRooms = 0;
    uint64_t table[4] = {};
    float gameSpeed = 60.0f;
};

// Offset of the room count in the header payload for bytecode version v.
uint32_t WadHeader_RoomListOffset(uint8_t v);

struct WadOptions {
    int32_t marker = INT32_MIN;  // negative: the new format
    int32_t formatVersion = 2;
    uint64_t flags = 0;
    uint32_t backgroundColour = 0;  // 0xBBGGRR
    std::vector<std::pair<std::string, std::string>> constants;
};

struct WadLanguage {
    std::optional<std::string> name;
    std::optional<std::string> region;
    std::vector<std::optional<std::string>> texts;  // one per entry, none = offset 0
};

struct WadLanguages {
    uint32_t word0 = 0;  // not read by the loader
    std::vector<std::optional<std::string>> entries;
    std::vector<WadLanguage> languages;
};

struct WadScript {
    bool empty = false;  // an empty slot: list offset 0
    std::string name;
    uint32_t codeIndex = 0;
    bool constructor = false;  // bit 31 of the code index
};

// SHDR: shaders whose program blobs hold GLSL 330 core code. A uniform is a
// member of a std140 uniform block; its type is "float", "int", "vec2" to
// "vec4", "ivec2" to "ivec4" or "mat2" to "mat4", its elements 0 when it is no
// array. The writer lays each block out by std140 and records every member's
// offset, size and shape.
struct WadShaderUniform {
    std::string name;
    std::string type;
    uint32_t elements = 0;
};
struct WadShaderBlock {
    std::string name;
    uint32_t slot = 0;
    std::vector<WadShaderUniform> uniforms;
    std::optional<uint32_t> size;  // the recorded size; none: the std140 size
};
struct WadShaderSampler {
    std::string name;
    uint32_t slot = 0;  // the texture stage
};
struct WadShaderInput {
    std::string semantic;  // "POSITION", "COLOR", "TEXCOORD", ...
    uint32_t index = 0;
};
struct WadShaderStage {
    std::string code;
    std::vector<WadShaderBlock> blocks;
    std::vector<WadShaderSampler> samplers;
    std::vector<WadShaderInput> inputs;
    // A stage given as an error text: the entry points at the text and the
    // other stage's offset is 0.
    std::optional<std::string> error;
};
struct WadShader {
    bool empty = false;  // an empty slot: list offset 0
    std::string name;
    uint32_t type = 1;
    WadShaderStage vertex, pixel;
    std::vector<std::string> attributes;  // one per vertex input: its location
    // Bit 31 of the type and the extended block after the attribute names:
    // its version and up to four blobs.
    std::optional<int32_t> extendedVersion;
    std::vector<std::string> extendedBlobs;
};
// Where std140 puts a member after `offset` bytes of its block: its offset,
// the size recorded (an array's last element unpadded), the class (0 scalar,
// 1 vector, 5 matrix), columns and rows; the offset after it in `*end`.
struct WadStd140 {
    uint32_t offset, size;
    int32_t cls, columns, rows;
};
WadStd140 Wad_Std140(const WadShaderUniform& u, uint32_t offset, uint32_t* end);

// A view record of a room (14 i32).
struct WadRoomView {
    bool visible = true;
    int32_t viewX = 0, viewY = 0, viewWidth = 640, viewHeight = 480;
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    int32_t hBorder = 32, vBorder = 32, hSpeed = -1, vSpeed = -1;
    int32_t followObject = -1;
};

// An instance record of a room (48 bytes).
struct WadRoomInstance {
    int32_t x = 0, y = 0;
    int32_t object = 0;
    std::optional<int32_t> id;  // none: a fresh id (WadRooms_WithFreshIds)
    int32_t creationCode = -1;
    float scaleX = 1, scaleY = 1, imageSpeed = 1;
    int32_t imageIndex = 0;
    uint32_t colour = 0xFFFFFFFF;
    float angle = 0;
    int32_t preCreateCode = -1;
};

// A parameter of a layer's effect: type 0 number, 1 colour, 2 sampler (any
// value is written); the value is written as text, as the runner reads it.
struct WadEffectParam {
    int32_t type = 0;
    std::string name;
    std::string value;
};

// The element records of an assets layer (type 3).
struct WadLayerTile {  // 48 bytes
    int32_t x = 0, y = 0, sprite = 0, left = 0, top = 0, width = 16, height = 16, depth = 0;
    std::optional<int32_t> id;  // none: a fresh id (WadRooms_WithFreshIds)
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFF;
};
struct WadLayerSprite {  // 44 bytes
    std::optional<std::string> name;
    int32_t sprite = 0, x = 0, y = 0;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFF;
    float imageSpeed = 1;
    int32_t speedType = 0;
    float frame = 0, angle = 0;
};
struct WadLayerSequence {  // 44 bytes
    std::optional<std::string> name;
    int32_t sequence = 0, x = 0, y = 0;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFF;
    float speed = 1;
    int32_t speedType = 0;
    float headPosition = 0, angle = 0;
};
struct WadLayerParticles {  // 36 bytes
    std::optional<std::string> name;
    int32_t systemInstance = -1, systemAsset = 0, x = 0, y = 0;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFF;
    float angle = 0;
};
// PSEM entry (236 bytes): the name, then 58 words at offsets 4..232 (u32,
// i32 or f32 as the entry's layout says).
struct WadParticleEmitter {
    bool empty = false;
    std::optional<std::string> name;
    uint32_t words[58] = {};
};
// ACRV and SEQN: animation curves and sequences.
struct WadCurvePoint {
    float posx = 0, value = 0;
    float inX = 0, inY = 0, outX = 0, outY = 0;  // bezier handles, relative
};
struct WadCurveChannel {
    std::optional<std::string> name;
    int32_t type = 0;  // 0 linear, 1 smooth, 2 bezier
    int32_t iterations = 16;
    std::vector<WadCurvePoint> points;
};
struct WadCurve {
    bool empty = false;  // an empty slot: offset 0
    std::optional<std::string> name;
    std::vector<WadCurveChannel> channels;
};
// One word of a key's channel record: a number (its 32 bits) or a text.
struct WadSeqWord {
    uint32_t bits = 0;
    std::optional<std::string> text;  // set: a string reference
    bool isText = false;
};
// A channel record: the channel, the words of the track kind's record, and
// for curve keys (real, colour, audio effect) the embedded curve after them.
struct WadSeqChannel {
    int32_t channel = 0;
    std::vector<WadSeqWord> words;
    std::optional<WadCurve> curve;
};
struct WadSeqKeyframe {
    float frame = 0, length = 1;
    int32_t stretch = 0, disabled = 0;
    std::vector<WadSeqChannel> channels;
};
// A message channel lists its messages; a moment channel names at most one
// function (the count written is the number of texts given).
struct WadSeqEventChannel {
    int32_t channel = 0;
    std::vector<std::optional<std::string>> texts;
};
struct WadSeqEventKeyframe {
    float frame = 0, length = 0;
    int32_t stretch = 0, disabled = 0;
    std::vector<WadSeqEventChannel> channels;
};
// A track tag: its kind and, for a link (kind 0), the linked track's id.
struct WadSeqTag {
    int32_t kind = 0;
    int32_t target = 0;
};
// An owned resource: an embedded curve, or another type text (nothing follows).
struct WadSeqResource {
    std::optional<std::string> type;  // "KVAnimCurve" takes the curve
    WadCurve curve;
};
struct WadSeqTrack {
    std::string model;  // without its two-character prefix ("GraphicTrack", ...)
    std::string prefix = "KV";
    std::optional<std::string> name;
    int32_t subType = 0, traits = 0, applyOnce = 0;
    std::vector<WadSeqTag> tags;
    std::vector<WadSeqResource> resources;
    std::vector<WadSeqTrack> children;
    // Written for the keyed kinds (all but the group and clip-mask ones);
    // the interpolation word for real, colour and audio-effect tracks.
    int32_t interpolation = 0;
    std::vector<WadSeqKeyframe> keyframes;
};
struct WadSeqEventFunction {
    int32_t index = 0;  // -1: counted only
    std::optional<std::string> name;
};
struct WadSequence {
    bool empty = false;  // an empty slot: offset 0
    std::optional<std::string> name;
    int32_t loopMode = 0;
    float speed = 30;
    int32_t speedType = 0;
    float length = 0;
    int32_t xorigin = 0, yorigin = 0;
    float volume = 1;
    uint32_t reserved[2] = {0, 0};
    std::vector<WadSeqEventKeyframe> messages;
    std::vector<WadSeqTrack> tracks;
    std::vector<WadSeqEventFunction> events;
    std::vector<WadSeqEventKeyframe> moments;
};
// Whether a track model has keyframes (all but the group and clip-mask kinds),
// and whether its keyframe payload starts with the interpolation word.
bool WadSeq_ModelHasKeys(const std::string& model);
bool WadSeq_ModelHasInterpolation(const std::string& model);
// A curve key's record (real, colour and audio-effect tracks): the embedded
// flag is the second word after the channel.
bool WadSeq_ModelHasCurveKeys(const std::string& model);
// TAGS: the tag texts and the tagged assets, each keyed kind << 24 | index.
struct WadTagRecord {
    uint32_t key = 0;
    std::vector<std::string> tags;
};
struct WadTags {
    uint32_t version = 1;
    std::vector<std::string> tags;
    std::vector<WadTagRecord> records;
};
// FEDS entry: a kind name and its info text (JSON); a missing text writes
// offset 0, an empty entry an entry offset of 0.
struct WadEffectKind {
    bool empty = false;
    std::optional<std::string> name;
    std::optional<std::string> info;
};
// PSYS entry: name, origin, draw order, global space, emitter indices.
struct WadParticleSystem {
    bool empty = false;
    std::optional<std::string> name;
    int32_t xorigin = 0, yorigin = 0, drawOrder = 0;
    uint32_t globalSpace = 0;
    std::vector<int32_t> emitters;
};
struct WadLayerText {  // 80 bytes
    std::optional<std::string> name;
    int32_t x = 0, y = 0, font = 0;
    float xscale = 1, yscale = 1, angle = 0;
    uint32_t colour = 0xFFFFFFFF;
    float xorigin = 0, yorigin = 0;
    std::optional<std::string> text;
    int32_t alignment = 0;
    float charSpacing = 0, lineSpacing = 0, paragraphSpacing = 0, frameWidth = 0, frameHeight = 0;
    bool wrap = false;
    int32_t wrapMode = 0, origin = 0;
};

// A layer record of a room. Its type (1 background, 2 instances, 3 assets,
// 4 tilemap, 6 effect; any other value is written with no type data) picks
// which of the parts below is written.
struct WadLayer {
    std::optional<std::string> name;
    std::optional<int32_t> id;  // none: a fresh id (WadRooms_WithFreshIds)
    int32_t type = 2;
    int32_t depth = 0;
    float x = 0, y = 0, hspeed = 0, vspeed = 0;
    bool visible = true;
    bool effectEnabled = false;
    std::optional<std::string> effectType;  // none: offset 0, no effect
    std::vector<WadEffectParam> params;
    struct Background {
        uint32_t visible = 1, foreground = 0;
        int32_t sprite = -1;
        uint32_t htiled = 0, vtiled = 0, stretch = 0;
        uint32_t colour = 0xFFFFFFFF;
        float imageIndex = 0, imageSpeed = 1;
        int32_t speedType = 0;
    } background;                        // type 1
    std::vector<int32_t> instances;      // type 2: instance ids
    std::vector<WadLayerTile> tiles;     // type 3, in this list order
    std::vector<WadLayerSprite> sprites;
    std::vector<WadLayerSequence> sequences;
    std::vector<WadLayerParticles> particles;
    std::vector<WadLayerText> texts;
    int32_t tileset = 0;                 // type 4
    int32_t tilemapWidth = 0, tilemapHeight = 0;
    std::vector<uint8_t> packedCells;    // written as given (WadTilemap_Pack, or deliberately wrong runs)
};

// Packs tilemap cells as the runner reads them: runs of a header byte h,
// n = h & 0x7F; h & 0x80: one word repeated n + 1 times; else n words copied.
std::vector<uint8_t> WadTilemap_Pack(const std::vector<uint32_t>& cells);

struct WadRoom {
    bool empty = false;  // an empty slot: list offset 0
    std::string name;
    std::optional<std::string> caption;
    int32_t width = 640, height = 480, speed = 30;
    bool persistent = false;
    int32_t creationCode = -1;
    uint16_t flags = 0;  // bit 0 views enabled, bit 1 clear with the window colour, bit 2 no display-buffer clear
    int16_t version = 4;
    std::vector<std::optional<WadRoomView>> views;  // none: offset 0 in the views list
    std::vector<WadRoomInstance> instances;
    std::vector<int32_t> creationOrder;  // written from version 4 on
    // Entries of the legacy lists (each pointing at the room's record).
    uint32_t legacyBackgrounds = 0, legacyTiles = 0;
    bool physics = false;
    float gravityX = 0, gravityY = 10, pixelsToMetres = 0.1f;
    std::vector<WadLayer> layers;  // the layers list (read from version 2 on)
    std::vector<int32_t> sequences;  // the sequences list, sequence indices (read from version 3 on)
};

// The rooms with every id left unset made fresh: the lowest that no layer (no
// tile, no instance) of any room sets or was given, from 0 for layers and
// tiles and from 100001 for instances, in room and list order. A file that
// repeats an id does so only when told to.
std::vector<WadRoom> WadRooms_WithFreshIds(std::vector<WadRoom> rooms);

// A tileset record of the BGND chunk. Version 1 records end after the
// version word; from version 2 the tile grid and the frames table follow
// (tileCount and frameCount are written as given, so a test may lie).
struct WadTileset {
    bool empty = false;  // an empty slot: offset 0
    std::optional<std::string> name;
    bool transparent = false, smooth = false, preload = false;
    std::optional<uint32_t> pageEntry;  // index into the TPAG chunk given to AddTilesets; none: 0
    int32_t version = 2;
    int32_t tileWidth = 16, tileHeight = 16, hSeparator = 0, vSeparator = 0, borderX = 0, borderY = 0;
    int32_t columns = 1, frameCount = 1, tileCount = 0;
    int32_t collisionMask = -1;
    uint64_t frameLength = 0;
    std::vector<uint32_t> frames;  // tileCount x frameCount words
};

struct WadPathPoint {
    float x = 0, y = 0, speed = 100;
};

struct WadPath {
    bool empty = false;  // an empty slot: list offset 0
    std::string name;
    uint32_t kind = 0;  // 1 smooth, anything else straight
    bool closed = false;
    uint32_t precision = 4;
    std::vector<WadPathPoint> points;
};

// A timeline moment: its step and the code index its action runs (-1: none).
struct WadTimelineMoment {
    int32_t step = 0;
    int32_t code = -1;
};

struct WadTimeline {
    bool empty = false;  // an empty slot: offset 0
    std::optional<std::string> name;
    std::vector<WadTimelineMoment> moments;  // written in this order, sorted or not
};

// An event handler of an object: keyed (type, subtype); its first action runs
// code index `code` (-1: none). A collision handler's subtype is the other
// object's index.
struct WadObjectEvent {
    int32_t type = 0;
    int32_t subtype = 0;
    int32_t code = -1;
};

struct WadShapePoint {
    float x = 0, y = 0;
};

struct WadObject {
    bool empty = false;  // an empty slot: offset 0
    std::optional<std::string> name;
    int32_t sprite = -1;  // the word as written
    bool visible = true;
    bool managed = false;
    bool solid = false;
    int32_t depth = 0;
    bool persistent = false;
    int32_t parent = -1;
    int32_t mask = -1;
    // The physics block, written from bytecode version 6 on (the last three
    // fields from 9 on).
    bool physics = false;
    bool sensor = false;
    int32_t shape = 1;
    float density = 0.5f, restitution = 0.1f;
    int32_t group = 0;
    float linearDamping = 0.1f, angularDamping = 0.1f;
    float friction = 0.2f;
    bool awake = true;
    bool kinematic = false;
    std::vector<WadShapePoint> points;
    // Grouped by type when written, in the order given within a type (a key
    // given twice is written twice).
    std::vector<WadObjectEvent> events;
    // Event types in the table: at least 15, and one past the highest type used.
    uint32_t eventTypes = 15;
};

// A page of the TXTR chunk. Without data the page is external: its pixels
// live in a file of their own and the entry's data offset is 0.
struct WadTexturePage {
    uint32_t flags = 1;  // bit 0: the page may be scaled down
    uint32_t mipLevels = 0;
    uint32_t width = 0, height = 0;  // what the runner uses for an external page
    uint32_t groupFile = 0;          // number of the page's file inside its texture group
    std::optional<std::vector<uint8_t>> data;  // the encoded image, stored inside the chunk
    // Written as the data length when set (an external page says how large
    // its file is, or a test lies about an embedded one).
    std::optional<uint32_t> dataLength;
};

// A sound entry of the SOND chunk (40 bytes); `empty` writes offset 0.
struct WadSound {
    bool empty = false;
    std::string name;
    int32_t kind = 101;  // 100 streamed, 101 in memory, 102 and 103 compressed
    std::string file;    // kind 100
    float gain = 1.0f;
    int32_t group = 0;
    int32_t index = 0;    // the sound's block within its group's AUDO list
    float duration = -1;  // seconds, -1 unknown
};
// An AGRP entry {name, file name}; `empty` writes offset 0.
struct WadAudioGroup {
    bool empty = false;
    std::string name;
    std::string file;
};
// A RIFF WAVE image of PCM frames: a sine of 440 Hz at half scale (8 or 16
// bits, any channel count and rate), for fixtures.
std::vector<uint8_t> Wad_MakeWav(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t frames);
// An audio-group file: "FORM", its length, "AUDO", the chunk length, the
// count and the offsets from the file's start of {u32 length, bytes} blocks.
std::vector<uint8_t> Wad_AudioGroupFile(const std::vector<std::optional<std::vector<uint8_t>>>& sounds);
// What an encoded sound file is, read from its headers: a PCM RIFF WAVE
// (kind 101, in memory) or an Ogg Vorbis stream (kind 102, compressed in
// memory), and its length in seconds (-1 when the headers do not give it).
// False for anything else.
struct WadSoundFileInfo {
    int32_t kind = 101;
    float duration = -1;
};
bool Wad_SoundFileInfo(const std::vector<uint8_t>& bytes, WadSoundFileInfo& info);

// A 22-byte page entry of the TPAG chunk: eleven signed 16-bit fields.
struct WadPageEntry {
    int16_t sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    int16_t targetX = 0, targetY = 0, targetWidth = 0, targetHeight = 0;
    int16_t untrimmedWidth = 0, untrimmedHeight = 0;
    int16_t page = 0;  // index of a TXTR page (any value may be written)
};

// An embedded image of the EMBI chunk: a name and a page entry of the TPAG
// chunk by its index (none: offset 0).
struct WadEmbeddedImage {
    std::optional<std::string> name;
    std::optional<uint32_t> entry;
};

// A texture group of the TGIN chunk: its name, the folder and extension of its
// page files (none: string offset 0), its load type and four counted lists
// (TXTR indices, then sprite, font and tile-set indices), written as given.
struct WadTextureGroup {
    std::string name;
    std::optional<std::string> directory;
    std::optional<std::string> extension;
    uint32_t loadType = 0;
    std::vector<uint32_t> textures, sprites, fonts, tilesets;
};

// A sprite slot of the SPRT chunk. Frames name page entries of the TPAG
// chunk by index (none: reference 0). `layout` picks the record: the older
// one with the frame count at 56 (or, with `oldZero`, 0 there and the count
// at 60), or the newer one (-1 at 56) of version `version`.
struct WadSprite {
    bool empty = false;
    std::string name;
    int32_t width = 0, height = 0;
    int32_t bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    bool transparent = true, smooth = false, preload = true;
    int32_t bboxMode = 0, collisionKind = 1;
    int32_t originX = 0, originY = 0;
    enum class Layout : uint8_t { Old, New } layout = Layout::New;
    bool oldZero = false;
    int32_t version = 3;
    int32_t kind = 0;  // 0 bitmap, 1 vector, 2 skeletal, 3 vector (second layout)
    float speed = 30.0f;
    int32_t speedType = 0;
    std::vector<std::optional<uint32_t>> frames;
    std::vector<std::vector<uint8_t>> masks;  // each bbox rows x (width + 7) / 8 bytes
    // Kind 1: the vector format version (frames written from 8 on); kind 3:
    // the leading word (frames written from 1 on).
    int32_t vectorLead = 8;
    std::vector<uint8_t> payload;  // what follows the frames of kinds 1 to 3 (kind 2: its first word is the version)
    std::optional<std::vector<uint8_t>> sequence;  // the block after its skipped word
    std::optional<WadSequence> ownSequence;        // a described block (takes the place of `sequence`)
    std::optional<std::vector<int32_t>> nineSlice;  // ten words: left, top, right, bottom, enabled, five modes
};

// A glyph of a FONT entry and its kerning pairs {previous character, amount},
// written in the order given.
struct WadGlyph {
    uint16_t ch = 0;
    int16_t x = 0, y = 0, w = 0, h = 0;
    int16_t shift = 0, offset = 0, yoffset = 0;
    std::vector<std::pair<uint16_t, int16_t>> kerning;
};

// A font slot of the FONT chunk, in the layout of the version set when it is
// added (17 and later, or the older one). The sheet is a page entry of the
// TPAG chunk by index (none: offset 0).
struct WadFont {
    bool empty = false;
    std::string name;
    std::optional<std::string> displayName;
    float size = 12.0f;  // the older layout writes it as an integer
    bool bold = false, italic = false;
    uint32_t range = 32;  // first character | charset << 16 | (antialias + 1) << 24
    uint32_t last = 127;
    std::optional<uint32_t> sheet;
    float xscale = 1.0f, yscale = 1.0f;
    int32_t ascenderOffset = 0, ascender = 0, spread = 0, lineHeight = 0;
    std::vector<WadGlyph> glyphs;  // written in the order given
};

struct WadCodeEntry {
    std::string name;
    std::optional<uint32_t> blob;  // none: no bytecode (compiled-only entry)
    uint16_t locals = 0;
    uint16_t args = 0;   // bits 0-12
    uint8_t flags = 0;   // bits 13-15 of the argument field
    uint32_t start = 0;  // first instruction within the blob
};

struct WadVariable {
    std::string name;
    int32_t kind = -1;  // instance kind (-1 self, -5 global, ...)
    int32_t id = 0;
    std::vector<WadRef> occurrences;  // instructions, in chain order
};

struct WadVariables {
    // Header of the new format; when unset the counts of kind -5 and of
    // every other kind are written.
    std::optional<uint32_t> globalCount;
    std::optional<uint32_t> instanceCount;
    uint32_t thirdCount = 0;
    std::vector<WadVariable> vars;
};

struct WadFunction {
    std::string name;
    std::vector<WadRef> occurrences;  // call instructions, in chain order
};

struct WadLineEntry {
    uint32_t bytecodeOffset;
    uint32_t sourcePosition;
};

// UILR: UI layers as trees of flex panels and elements.
struct WadUILength {
    float value = 0;
    int32_t unit = 0;  // 0 undefined, 1 points, 2 percent, 3 auto
};
// The 64-byte container style of a layer and of a panel.
struct WadUIFlexProps {
    int32_t alignItems = 4, flexDirection = 0, flexWrap = 0, alignContent = 1;
    float rowGap = 0, columnGap = 0;
    WadUILength padding[4];  // left, right, top, bottom
    int32_t justifyContent = 0, direction = 0;
};
struct WadUIElementFlex {
    bool visible = true;
    int32_t anchor = 0;
    bool stretchWidth = false, stretchHeight = false, tileHorizontal = false, tileVertical = false,
         keepAspect = false;
};
// A node below a layer: type 1 a panel, 3 an instance, 4 a sequence, 5 a
// sprite, 6 a text; any other type is written as a bare 4-byte node, and an
// empty node as a child offset of 0.
struct WadUINode {
    uint32_t type = 1;
    bool empty = false;
    // panel
    std::optional<std::string> name;  // a panel's or an element's name
    WadUILength lengths[10];  // width, height, min w, min h, max w, max h, left, right, top, bottom
    bool clip = false;
    int32_t positionType = 1, alignSelf = 0;
    WadUILength margins[4];  // left, right, top, bottom
    float flexGrow = 0, flexShrink = 0;
    WadUIFlexProps props;
    std::vector<WadUINode> children;
    // elements
    int32_t asset = 0;  // object, sequence or sprite index
    int32_t instanceId = -1, creationCode = -1, preCreationCode = -1;
    int32_t x = 0, y = 0;
    float xScale = 1, yScale = 1, speed = 1, angle = 0, head = 0;
    int32_t imageIndex = 0, speedType = 0;
    uint32_t colour = 0xFFFFFFFF;
    WadUIElementFlex flex;
    // text
    int32_t font = 0, alignment = 0, textOrigin = 0;
    float originX = 0, originY = 0, charSpacing = 0, lineSpacing = 0, paragraphSpacing = 0;
    float frameWidth = 0, frameHeight = 0;
    bool wrap = false, wrapMode = false;
    std::string text;
};
struct WadUILayer {
    uint32_t type = 0;  // another type writes a root entry the runner refuses
    bool empty = false;  // a root offset of 0
    std::string name;
    int32_t space = 1;  // 1 GUI, 2 view
    bool visible = true;
    WadUIFlexProps props;
    std::vector<WadUINode> children;
};

// EXTN: the extension packages. Texts are string references (none: 0);
// `empty` writes a record offset of 0 for that slot.
struct WadExtensionFunction {
    bool empty = false;
    std::optional<std::string> name, externalName;
    int32_t id = 0;
    int32_t kind = 12;
    int32_t resultType = 2;       // 1 text, 2 number
    std::vector<int32_t> argTypes;  // written whole, however many
};
struct WadExtensionFile {
    bool empty = false;
    std::optional<std::string> name, finalName, initName;
    int32_t kind = 1;
    std::vector<WadExtensionFunction> functions;
};
struct WadExtensionOption {
    bool empty = false;
    std::optional<std::string> name;
    std::optional<std::string> value;  // as stored: Base64 text
    int32_t type = 2;                  // 0 bool, 1 number, 2 text
};
struct WadExtension {
    bool empty = false;
    std::optional<std::string> origin, name, version, extraName;
    std::vector<WadExtensionFile> files;
    std::vector<WadExtensionOption> options;
};
// Base64 of the bytes (with "=" padding), as option values are stored.
std::string Wad_Base64(std::string_view bytes);

// Where Build put things, for tests and fault injection.
struct WadChunkInfo {
    uint32_t tag;
    uint32_t header;  // file offset of the chunk header
    uint32_t payload;
    uint32_t length;
};

struct WadFieldInfo {
    uint32_t chunk;  // index in WadImage::chunks
    uint32_t at;     // file offset of the u32
    EWadField field;
};

struct WadChainInfo {
    uint32_t chunk;          // VARI or FUNC
    uint32_t countAt;        // file offsets of the record's count and first fields
    uint32_t firstAt;
    uint32_t linkBits;       // 28 or 29 (VARI, signed, low bits), 32 (FUNC)
    int32_t wordOffset;      // link word = occurrence + wordOffset
    std::vector<uint32_t> occurrences;  // file offsets, as the loader walks them
};

struct WadImage {
    std::vector<uint8_t> bytes;
    std::vector<WadChunkInfo> chunks;
    std::vector<WadFieldInfo> fields;
    std::vector<WadChainInfo> chains;
    const WadChunkInfo* Find(std::string_view tag) const;
};

// Collects chunks in file order and builds the image.
class CWadWriter {
public:
    WadString Str(std::string_view text);
    WadString OptStr(const std::optional<std::string>& text) {
        return text ? Str(*text) : WadString{};
    }
    uint32_t StringCount() const { return static_cast<uint32_t>(m_strings.size()); }

    // Bytecode lives in the CODE chunk; a blob may be shared by several entries
    // (new format) and chains point into it. Returns the blob id.
    uint32_t AddBlob(std::vector<uint8_t> bytecode);
    // Bytecode version for CODE, VARI and FUNC when no header is added.
    void SetVersion(uint8_t v) { m_version = v; }
    uint8_t Version() const { return m_version; }

    // Every Add returns the chunk's slot (its position in file order).
    uint32_t AddChunk(std::string_view tag, CWadPayload payload);
    uint32_t AddChunk(uint32_t tag, CWadPayload payload);
    // A slot filled later, so a chunk can reference one added after it.
    uint32_t ReserveChunk();
    void SetChunk(uint32_t slot, std::string_view tag, CWadPayload payload);

    // The string area; when never placed and strings exist it goes last.
    uint32_t AddStrings();
    uint32_t AddHeader(const WadHeader& h);  // also sets the version
    uint32_t AddOptions(const WadOptions& o);
    uint32_t AddLanguages(const WadLanguages& l);
    uint32_t AddScripts(const std::vector<WadScript>& scripts);
    uint32_t AddShaders(const std::vector<WadShader>& shaders);
    uint32_t AddGlobalScripts(const std::vector<uint32_t>& codeIndexes);
    uint32_t AddRooms(const std::vector<WadRoom>& rooms);
    // BGND: u32 count, count offsets of tileset records (0: an empty slot);
    // page entries are those of the TPAG chunk in slot `pageEntries`.
    uint32_t AddTilesets(const std::vector<WadTileset>& tilesets, std::optional<uint32_t> pageEntries = std::nullopt);
    uint32_t AddPaths(const std::vector<WadPath>& paths);
    uint32_t AddTimelines(const std::vector<WadTimeline>& timelines);
    // Records by the version set now (the header's, or SetVersion).
    uint32_t AddObjects(const std::vector<WadObject>& objects);
    // TXTR: u32 count, count offsets of 28-byte entries {flags, mip levels,
    // data length, width, height, group file number, data offset (0:
    // external)}, then the images, 4-aligned.
    uint32_t AddTexturePages(const std::vector<WadTexturePage>& pages);
    // AUDO: u32 count, count offsets of sound blocks {u32 length, the encoded
    // sound's bytes} (0: none), the blocks 4-aligned after the list.
    uint32_t AddAudio(const std::vector<std::optional<std::vector<uint8_t>>>& sounds);
    // SOND: u32 count, count offsets of 40-byte entries {name, kind, 0, file
    // name, 0, f32 gain, 0, group, index in group, f32 duration}.
    uint32_t AddSounds(const std::vector<WadSound>& sounds);
    // AGRP: u32 count, count offsets of entries {name, file name}.
    uint32_t AddAudioGroups(const std::vector<WadAudioGroup>& groups);
    // TPAG: u32 count, count offsets of the 22-byte entries that follow.
    uint32_t AddPageEntries(const std::vector<WadPageEntry>& entries);
    // EMBI: u32 version, u32 count, count pairs {string name, offset of a
    // page entry}; entries are those of the TPAG chunk in slot `pageEntries`.
    uint32_t AddTextureGroups(const std::vector<WadTextureGroup>& groups, uint32_t version = 1);
    uint32_t AddEmbeddedImages(const std::vector<WadEmbeddedImage>& images, uint32_t pageEntries,
                               uint32_t version = 1);
    // SPRT: u32 count, count offsets of sprite records (0: an empty slot);
    // frames refer to the TPAG chunk in slot `pageEntries` (it may come later).
    uint32_t AddSprites(const std::vector<WadSprite>& sprites, std::optional<uint32_t> pageEntries);
    void SetSprites(uint32_t slot, const std::vector<WadSprite>& sprites, std::optional<uint32_t> pageEntries);
    // FONT: u32 count, count offsets of font entries (0: an empty slot), each
    // followed by its glyph list and records; sheets refer to the TPAG chunk in
    // slot `pageEntries` (it may come later). The layout is the version's.
    uint32_t AddFonts(const std::vector<WadFont>& fonts, std::optional<uint32_t> pageEntries);
    void SetFonts(uint32_t slot, const std::vector<WadFont>& fonts, std::optional<uint32_t> pageEntries);
    uint32_t AddCode(std::vector<WadCodeEntry> entries);
    // PSEM and PSYS: u32 format word (1), u32 count, count offsets (0: an
    // empty slot), then the entries.
    uint32_t AddParticleEmitters(const std::vector<WadParticleEmitter>& emitters);
    uint32_t AddParticleSystems(const std::vector<WadParticleSystem>& systems);
    // FEDS: u32 format word (1), u32 count, count entry offsets (0: an empty
    // slot), then the entries {u32 name offset, u32 info-text offset}.
    uint32_t AddEffectKinds(const std::vector<WadEffectKind>& kinds);
    // TAGS: u32 version, i32 tag count, the tags' string offsets, i32 record
    // count, the records' offsets; a record {u32 key, i32 count, the string
    // offsets}. Equal texts share one string, as readers may compare offsets.
    uint32_t AddTags(const WadTags& tags);
    // ACRV: u32 (0), u32 count, count offsets of curve records {name, u32 0,
    // i32 channel count, channels {name, type, iterations, i32 point count,
    // points of six f32}}. Write it before SEQN: track curves take the table
    // slots after these.
    uint32_t AddCurves(const std::vector<WadCurve>& curves);
    // SEQN: u32 (0), u32 count, count offsets of sequence records. Keyframe
    // payloads are aligned to 4 from the start of the file (the chunk's
    // payload is placed so that payload alignment is file alignment).
    uint32_t AddSequences(const std::vector<WadSequence>& sequences);
    // UILR: a count, the root offsets, then each node after its children.
    uint32_t AddUILayers(const std::vector<WadUILayer>& layers);
    // EXTN: u32 count, count offsets of package records {origin, name,
    // version, extra name, file list offset, option list offset}; a list is
    // u32 count and record offsets; a file {name, final, init, kind, function
    // count and offsets}; a function {name, id, kind, result type, external
    // name, argument count, the types}; an option {name, value, type}.
    uint32_t AddExtensions(const std::vector<WadExtension>& packages);
    // One sequence record at the payload's end (SEQN and sprite blocks).
    void WriteSequence(CWadPayload& p, const WadSequence& s);
    uint32_t AddVariables(WadVariables vars);
    uint32_t AddFunctions(std::vector<WadFunction> funcs);

    // Side-file chunks (a side file is a writer holding only these).
    uint32_t AddDebugLineTables(const std::vector<std::optional<std::vector<WadLineEntry>>>& perCode);
    uint32_t AddDebugSources(const std::vector<std::optional<std::string>>& perCode);
    uint32_t AddDebugInstanceNames(const std::vector<std::string>& names);

    WadImage Build() const;

private:
    // A room's layers list and its records, laid out at payload position `at`.
    uint32_t RoomLayersSize(const WadRoom& room) const;
    void WriteRoomLayers(CWadPayload& p, const WadRoom& room, uint32_t at);
    // The file-offset target of page entry `index` of the TPAG chunk in a slot.
    WadTarget PageEntryTarget(uint32_t slot, uint32_t index) const;

    // STRG, CODE, VARI and FUNC depend on things known only at Build (every
    // string, the blob layout, the version), so their slots are built then.
    enum class ESlot : uint8_t { Reserved, Raw, Strings, Code, Variables, Functions };
    struct Slot {
        ESlot kind = ESlot::Reserved;
        uint32_t tag = 0;
        CWadPayload payload;  // Raw
    };
    struct Chain {
        uint32_t countAt, firstAt;  // payload positions
        std::vector<WadRef> occurrences;
    };

    uint32_t AddSlot(ESlot kind, uint32_t tag);
    uint32_t Single(ESlot kind, const char* tag);
    CWadPayload SpritesPayload(const std::vector<WadSprite>& sprites, std::optional<uint32_t> pageEntries);
    uint32_t PageEntryCount(uint32_t slot) const;
    CWadPayload FontsPayload(const std::vector<WadFont>& fonts, std::optional<uint32_t> pageEntries);
    CWadPayload BuildStrings(std::vector<uint32_t>& entryPos) const;
    CWadPayload BuildCode(std::vector<uint32_t>& blobPos) const;
    CWadPayload BuildChains(ESlot kind, std::vector<Chain>& chains) const;

    std::vector<std::string> m_strings;
    std::unordered_map<std::string, uint32_t> m_index;
    std::vector<std::vector<uint8_t>> m_blobs;
    std::vector<Slot> m_slots;
    std::vector<std::pair<WadCodeEntry, WadString>> m_code;
    WadVariables m_vars;
    std::vector<WadString> m_varNames;
    std::vector<WadFunction> m_funcs;
    std::vector<WadString> m_funcNames;
    uint8_t m_version = 17;
};

// Deliberately malformed files for the loader's tests. Each changes a good
// image in place; the image's chunk/field tables keep describing the good
// layout. Faults aimed at a chunk take its tag (empty: the default named).
enum class EWadFault : uint8_t {
    FormSizePlusOne,      // FORM size one above file size - 8
    FormSizeMinusOne,     // one below
    ChunkPastEnd,         // the chunk's length reaches one byte past the end (default: last)
    ChunkHeaderCut,       // four more bytes: a tag with no length; FORM size matches
    Truncated,            // cut in the middle of the chunk's payload (default: last non-empty)
    StringOffsetPastEnd,  // first non-zero string reference of the chunk = file size
    ListOffsetPastEnd,    // first offset field of the chunk = file size
    NegativeCount,        // first count of the chunk = 0xFFFFFFFF
    HugeCount,            // first count of the chunk = 0x40000000 (x4 wraps to 0)
    ChainLoop,            // VARI (default) or FUNC: count + 1, the last link back to the first
    ChainFirstOutside,    // the first occurrence = file size (count at least 1)
    ChainLinkOutside,     // count + 1, the last link to the file size
    UnknownTag,           // appends a 4-byte chunk with this tag (default "KVZZ")
};

const char* WadFault_Name(EWadFault f);
bool WadFault_FromName(std::string_view name, EWadFault& out);
void Wad_Malform(WadImage& image, EWadFault fault, std::string_view tag = {});

// Writes the bytes to a temporary file beside path and renames it over path.
bool Wad_WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

// ---- vector sprite art (the payload of SPRT kinds 1 and 3, and ".zzs" files) ----
// Written exactly as given: counts come from the arrays' sizes and nothing is
// checked, so that broken art can be written too.
struct WadVectorFill {
    uint32_t type = 1;  // 1 solid, 2 gradient, 3 bitmap, anything else: absent
    uint32_t colour = 0;
    uint32_t gradientKind = 0;
    int32_t gradientImage = -1;  // written from version 8 (always in the second layout)
    std::vector<float> matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // nine values
    std::vector<std::pair<uint32_t, uint32_t>> stops;       // ratio, colour
    uint32_t bitmapKind = 0, bitmapId = 0;
};
struct WadVectorMesh {
    int32_t fill = -1, line = -1;
    std::vector<float> vertices;  // x, y
    std::vector<uint32_t> colours;
    std::vector<uint32_t> edges;  // 2 per edge
    std::vector<uint32_t> triangles;
    std::vector<float> strokeVertices;
    std::vector<uint32_t> strokeTriangles;
    std::vector<uint32_t> fringeEdges;
    std::vector<float> fringeOffsets;
    std::vector<uint32_t> strokeFringeEdges;
    std::vector<float> strokeFringeOffsets;
};
struct WadVectorSubshape {
    std::vector<WadVectorFill> fills;
    std::vector<uint32_t> lineColours;
    std::vector<WadVectorMesh> meshes;
};
struct WadVectorShape {
    float bounds[4] = {};  // xmin, xmax, ymin, ymax
    std::vector<WadVectorSubshape> subshapes;
};
struct WadVectorBitmap {
    uint32_t format = 6, width = 0, height = 0;
    int32_t frameImage = -1;  // version 8 on
    std::vector<uint8_t> image, alpha, palette;  // before version 8
};
struct WadVectorItem {
    uint32_t type = 1;  // 1 shape, 2 bitmap, else an empty place
    uint32_t id = 0;
    WadVectorShape shape;
    WadVectorBitmap bitmap;
};
struct WadVectorObject {
    uint32_t draw = 1;
    int32_t item = 0, depth = 1, clipDepth = 0;
    int32_t mult[4] = {256, 256, 256, 256};  // by colour byte 0..3 (written 2, 1, 0, 3)
    int32_t add[4] = {};
    float bounds[4] = {};
    std::vector<float> matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};
struct WadVectorFrame {
    float bounds[4] = {};
    std::vector<WadVectorObject> objects;
};
struct WadVectorArt {
    bool svg = false;
    // The first layout: the version (written after the tables word from 5 on;
    // 4 leaves the word's top bit clear); the second: the layout version the
    // SPRT entry gives (the frame table is written from 4 on).
    int32_t version = 8;
    std::vector<uint8_t> jpegTables;
    std::vector<WadVectorItem> items;
    uint32_t timelineReserved = 0;
    float bounds[4] = {};  // timeline bounds, twentieths of a pixel
    int32_t width = 0, height = 0;
    std::vector<WadVectorFrame> frames;
    std::vector<uint32_t> frameTable;  // second layout
    std::vector<WadVectorShape> shapes;
    std::vector<std::vector<uint8_t>> masks;  // run-length bytes
};
std::vector<uint8_t> WadVectorBlob(const WadVectorArt& art);

// Filled rectangles, the art the description's `vector_rect=` lines make:
// each rectangle (pixels) a shape of one solid mesh, with a fringe along its
// outline when asked; in the first layout each is placed once, at depth i + 1
// (clip depths as given), in one frame.
struct WadVectorRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t colour = 0xFFFFFFFFu;
    bool fringe = false;
    int32_t clipDepth = 0;
};
WadVectorArt WadVectorRects(bool svg, int32_t version, const std::vector<WadVectorRect>& rects);
