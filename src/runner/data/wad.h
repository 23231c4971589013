// The game data file: read whole into memory at start and kept until shutdown;
// every loader keeps pointers into this image.
//
// Container (little-endian, offsets from the first byte of the file):
//   "FORM", u32 form size (file size - 8), then chunks {u32 tag, u32 length L,
//   L bytes} back to back to the end of the file. A chunk of length 0 is
//   skipped without looking at its tag. Strings are the u32 file offset of
//   zero-terminated UTF-8 (0: none); lists are a u32 count and that many u32
//   file offsets.
//
// Nothing in the file is trusted. Before either pass walks anything the whole
// container is checked (form size, every chunk header and length inside the
// image); every count, offset and string a loader follows is checked against
// its payload or the image. The CODE chunk's entries are checked and copied
// before anything is patched; the VARI and FUNC occurrence chains, which
// patch the bytecode in place, may only touch bytes inside an entry's
// bytecode and may not visit an occurrence twice. Any of these failing fails
// the load: the passes return false, Wad_LastError() says why, and the caller
// ends the process (exit code 1).
//
// Patching may still rewrite bytes that something else points at (nothing
// stops a string offset from pointing into bytecode), so the image carries
// one zero byte past its end that nothing writes: every text in it ends
// inside the block.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class IniFile;

struct WadChunkHeader {
    uint32_t tag;  // four ASCII letters read as a little-endian u32
    uint32_t length;
};

constexpr uint32_t Wad_MakeTag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}

// Unaligned little-endian reads; callers have checked the range.
inline uint32_t Wad_Get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint16_t Wad_Get16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Wad_Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// A chunk payload: reads inside it are checked by Has first.
struct WadPayload {
    const uint8_t* data;
    uint32_t length;
    bool Has(uint64_t offset, uint64_t n) const { return offset <= length && n <= length - offset; }
    uint32_t U32(uint32_t offset) const { return Wad_Get32(data + offset); }
    int32_t I32(uint32_t offset) const { return static_cast<int32_t>(Wad_Get32(data + offset)); }
};

// A chunk whose owner reads it later, kept for it: the payload inside the
// image and its length.
struct WadChunk {
    uint32_t tag;
    const uint8_t* payload;
    uint32_t length;
};

// A code entry of the CODE chunk.
struct WadCodeRecord {
    const char* name;     // inside the image, or null
    const uint8_t* code;  // the bytecode, inside the CODE chunk
    uint32_t length;      // bytes of bytecode
    uint32_t start;       // first instruction (new format)
    uint16_t locals;      // new format
    uint16_t argField;    // argument count (bits 0-12) and flags (13-15), new format
};

// Process state of the data file.
struct WadFile {
    uint8_t* image = nullptr;  // owned private mapping of size + 1 bytes (the last is 0), File_FreeMapped
    uint32_t size = 0;
    char* gamePath = nullptr;  // the path the image was read from

    // STRG: the list of string entries {u32 length, bytes, NUL}, each checked.
    const uint8_t* stringList = nullptr;  // count u32 file offsets
    uint32_t stringCount = 0;

    bool hasCode = false;
    // CODE: the entries, checked (bytecode inside the chunk) and copied out of
    // the image (a memory-manager block), so that patching cannot change them.
    WadCodeRecord* codeRecords = nullptr;
    uint32_t codeRecordCount = 0;

    // VARI: the payload and its length in words; the header's counts.
    const uint8_t* variPayload = nullptr;
    uint32_t variWords = 0;
    int32_t variGlobalCount = 0;
    int32_t variInstanceCount = 0;

    const uint8_t* header = nullptr;  // GEN8 payload
    uint32_t headerLength = 0;
    const uint8_t* texturePages = nullptr;  // TPAG payload, for the texture pages
    uint32_t texturePagesLength = 0;

    // GLOB: the code indexes of the global-script initialisers.
    const uint8_t* globalScripts = nullptr;
    uint32_t globalScriptCount = 0;
    // KVEN: the code entries game_end runs (count, then u32 values).
    const uint8_t* gameEndCode = nullptr;
    uint32_t gameEndCodeCount = 0;
    // FEAT: feature names (pointers into the image).
    const char** features = nullptr;
    uint32_t featureCount = 0;

    // Header bytecode version 15 or later: new FUNC, VARI and CODE formats.
    bool newReferenceFormat = false;
    uint8_t bytecodeVersion = 0;

    IniFile* options = nullptr;  // options.ini beside the game, when present

    // The ".zzdebug" side file.
    uint8_t* sideImage = nullptr;
    uint32_t sideSize = 0;
    const uint8_t* dbgiRecordIndex = nullptr;  // n u32: code index -> record
    uint32_t dbgiCount = 0;
    const uint8_t* dbgiRecordOffset = nullptr;  // m u32: record -> side-file offset
    uint32_t dbgiRecordCount = 0;
    const uint8_t* sideScripts = nullptr;  // SCPT payload
    uint32_t sideScriptsLength = 0;
    const uint8_t* sideInstances = nullptr;  // INST payload after its count
    uint32_t sideInstanceCount = 0;
};
extern WadFile g_Wad;

// The kept chunk with this tag (the last one in the file), or null.
const WadChunk* Wad_FindKeptChunk(uint32_t tag);

// Uses a copy of these bytes as the image (the loader then reads no file);
// false, with no image, when no memory could be mapped for it.
bool Wad_SetImage(const void* bytes, uint32_t size);

// Checked access to the image. A string offset resolves to its text when the
// text and its terminator lie inside the image; offset 0 gives null (no
// string). False for anything else.
bool Wad_String(uint32_t offset, const char** text);
// Entry `index` of the STRG list: its text and byte length; false outside
// the list or when its length no longer fits the image.
bool Wad_GetStringEntry(uint32_t index, const char** text, uint32_t* length);

// The side file's record for a code index, or null: null when the index is
// outside the DBGI table, its record index outside the record table, or the
// record's offset 0 or outside the side file.
const uint8_t* DebugSideFile_FindRecord(int32_t codeIndex);
// The line table of a code index: its u32 words after the leading count, and
// the count; null when there is none or it does not fit the side file.
const uint8_t* DebugSideFile_GetLineTable(int32_t codeIndex, uint32_t* words);
// The source text of a code index from the side file's SCPT chunk, or null.
const char* DebugSideFile_GetSource(int32_t codeIndex);
// The side file of a game path: from its last '.' on replaced by ".zzdebug";
// empty when the path has no '.'. A memory-manager block, or null.
char* Wad_SideFilePath(const char* gamePath);

// Why the load failed (empty while nothing failed).
const char* Wad_LastError();
// Records the first failure of the load, raises it through Error_Raise and
// returns false.
bool Wad_Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool Wad_Failed();

// ---- for the loader (run/game_load.h) --------------------------------------------------

// A chunk of the checked container.
struct WadChunkPos {
    uint32_t tag;
    uint32_t payload;  // file offset
    uint32_t length;
};
// The tag as text for log lines; bytes that are not printable show as '?'.
struct WadTagText {
    char text[5];
    explicit WadTagText(uint32_t tag);
};
// Checks the container of an image and lists its chunks, empty ones left
// out; `why` says what is wrong when it fails.
bool Wad_CheckContainer(const uint8_t* image, uint32_t size, std::vector<WadChunkPos>* chunks, std::string* why);
// The same for the loaded image; a failure goes through Wad_Fail.
bool Wad_CheckImage(std::vector<WadChunkPos>* chunks);
// Keeps the chunk for its later owner (only the tags that have one).
void Wad_KeepChunk(uint32_t tag, const uint8_t* payload, uint32_t length);
void Wad_ForgetKeptChunks(bool keepExtensions);
// Records the first failure of the load without raising it; forgets it.
void Wad_RecordError(const char* text);
void Wad_ResetError();
// How many times Wad_Fail was called, to tell which loader failed.
int32_t Wad_FailCount();
// The largest data file read: sizes and offsets are logged and compared as
// signed 32-bit numbers.
constexpr uint32_t kWadMaxFileSize = 0x7FFFFFFFu;
// Maps a whole file as a private writable copy of size + 1 bytes (the last is
// 0), freed with File_FreeMapped; false when it cannot be opened or read, is
// not a regular file or is larger than kWadMaxFileSize (errno as
// File_MapWhole sets it).
bool Wad_ReadWholeFile(const char* path, uint8_t** bytes, uint32_t* size);
// Readies the loaded image before the passes walk it, so that loading takes
// no page fault per page: the chunks the passes patch (the bytecode's
// reference chains, the page entries' page numbers) get pages of their own,
// copied in one call; the chunks only read stay the file's pages, with no
// copy, those the passes read mapped in one go, texture pages and sounds
// (kept for later) as they are used.
void Wad_PrepareImage(const std::vector<WadChunkPos>& chunks);
bool Wad_FileExists(const char* path);
// The ".zzdebug" side file: read (anything wrong with it only means it is not
// used) and freed.
void Wad_ReadSideFile(const char* path);
// The same for an image the side file now owns (a File_MapCopy block of
// size + 1 bytes, freed with it).
void Wad_UseSideImage(uint8_t* image, uint32_t size, const char* name);
void Wad_FreeSideFile();
// Counts the side images read and freed, so that what was derived from one
// of its texts (the line maps, keyed by the text's address) is not taken
// for another's. Unasserted.
uint32_t Wad_SideFileGeneration();
// options.ini beside the game, when present, into g_Wad.options and the options.
void Wad_ReadOptionsIni(const char* gamePath);
// Frees the image, the side file, options.ini, the feature list and the kept
// chunks; the image state is as before the first load.
void Wad_FreeImage();
