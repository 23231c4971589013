// The header chunk (GEN8) and the game options chunk (OPTN).
//
// GEN8 is read twice: a partial read in the first pass, before the window
// exists (names, window size and flags, the bytecode version), and the full
// read in the second pass (id counters, room order, game speed). Its layout
// grows with the bytecode version V (byte 1); V >= 15 selects the new FUNC,
// VARI and CODE formats. OPTN sets the game's compatibility switches, the
// window colour and the game's constants.
//
// Texts point into the data file image. Main thread only.
#pragma once
#include <cstdint>
#include <string>

struct GameHeader {
    bool read = false;  // a header chunk was read in this load
    uint8_t quiet = 0;  // non-zero: the debug prints that test it stay silent
    uint8_t version = 0;
    const char* configName = "Default";
    const char* projectName = nullptr;  // names the save folder
    const char* displayName = "Made with Korvane";
    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;
    int32_t gameId = 0;
    uint32_t words24[4] = {};
    // V >= 8; defaults otherwise
    int32_t windowWidth = 800;
    int32_t windowHeight = 480;
    uint32_t windowFlags = 0;  // bit 0 fullscreen (cleared by "-inawindow"), bit 12 store build, bits 16, 17
    int32_t requestedWidth = 800;  // the window's requested size, from the first pass
    int32_t requestedHeight = 480;
    uint32_t word72 = 0;
    uint8_t bytes76[16] = {};
    uint64_t value92 = 0;
    uint64_t value104 = 0;   // V >= 11
    int64_t value112 = -1;   // V >= 12; read by the gamepad module and the event lists
    uint32_t word120 = 0;    // V >= 13
    uint32_t word124 = 6502; // V >= 14
    bool storeBuild = false;  // flag bit 12
    bool flag16 = false;      // read by the extension loader
    bool flag17 = false;
    // Room order (a memory-manager block).
    int32_t* roomOrder = nullptr;
    int32_t roomOrderCount = 0;
    // V >= 14, after the room list.
    uint64_t valueAfterRooms = 0;
    uint64_t table[4] = {};
    double gameSpeed = 0.0;  // frames per second; 0 when the header has none
    bool hasGameSpeed = false;
};
extern GameHeader g_GameHeader;

// The frames per second the runner counts with when nothing gives it a speed.
constexpr double kDefaultGameSpeed = 30.0;
// The header's game speed when it has a usable one, else the default.
inline double Header_GameSpeed() {
    return g_GameHeader.hasGameSpeed && g_GameHeader.gameSpeed > 0 ? g_GameHeader.gameSpeed : kDefaultGameSpeed;
}

// Offset of the room count in the payload for bytecode version v.
uint32_t Header_RoomListOffset(uint8_t v);

// First pass: logs "Get Header Information\n", reads what the window needs
// and the bytecode version (the pass then registers the builtins). False (the
// load fails) when the payload is too short for its version or a text offset
// is bad.
bool Header_ReadEarly(const uint8_t* payload, uint32_t length);
// Second pass: the full header, room order and game speed included.
bool Header_Load(const uint8_t* payload, uint32_t length);
// Releases the room order and forgets every text: the state before a load.
void Header_Free();
// The project name as one folder's name: '/' and a backslash become '_', and so do
// the dots of a name that would still be "." or "..", so a folder named after
// the game lies where it is put and nowhere else. Empty without a name.
std::string Header_ProjectFolderName();

// Option flag bits (bits marked inverted switch the runner's behaviour on
// while clear).
enum : uint64_t {
    OPTION_FULLSCREEN = 1ull << 0,
    OPTION_SHOW_CURSOR = 1ull << 4,
    OPTION_ALT_ENTER_FULLSCREEN = 1ull << 9,
    OPTION_FREEZE_ON_LOST_FOCUS = 1ull << 15,
    OPTION_ERROR_REPORTING = 1ull << 21,
    OPTION_COLLISION_BOX_PLUS_ONE = 1ull << 27,
    OPTION_SANDBOX_OFF = 1ull << 28,
    OPTION_COPY_ON_WRITE = 1ull << 29,
    OPTION_JSON_LENIENT = 1ull << 30,     // inverted: clear = json_parse refuses trailing text
    OPTION_NUMBER_LENIENT = 1ull << 31,   // inverted: clear = strict number parsing
    OPTION_BUILTIN_CALL = 1ull << 32,     // inverted
    OPTION_AUDIO = 1ull << 33,            // inverted
    OPTION_INSTANCE_CHANGE = 1ull << 34,
    OPTION_PRIMITIVE_EDGES = 1ull << 35,
};

struct GameOptions {
    uint64_t flags = 0;  // the OPTION_ bits; the other subsystems test what they read
    bool fullscreen = false;  // bit 0, off under "-inawindow"
    bool showCursor = true;   // bit 4
    bool sandboxOff = false;  // bit 28, off in live-wallpaper mode
    bool errorDisplay = true;
    float primitiveEdgeAdjust = 1.0f;  // 0 when bit 35 is clear
    uint32_t backgroundColour = 0xFFFFFFFF;  // 0xAABBGGRR, alpha 255
    bool hasDrawColour = false;
    uint32_t drawColour = 0;  // "@@DrawColour"
    int32_t versionMajor = 0, versionMinor = 0, versionBuild = 0, versionRevision = 0;
    // The other constants: copies of their names and values.
    char** constantNames = nullptr;
    char** constantValues = nullptr;
    int32_t constantCount = 0;
};
extern GameOptions g_GameOptions;

// The defaults before OPTN is read (every second pass): the flag word 0 and
// every switch that follows from it, the cursor shown, background white,
// error display on, no constants.
// Also sets the copy-on-write and strict-parsing switches of the value layer.
void Options_Reset();
// Releases the constants; the options are the defaults again (the value
// layer's switches stay as they are).
void Options_Free();
// False when the format version is not 2 (nothing changes) and when the
// chunk is malformed (the load fails as well).
bool Options_Load(const uint8_t* payload, uint32_t length);
