// The runner's run-time switches: the command line, read once per pass before
// anything else is set up, and options.ini beside the game data file, read
// once the data file has been found. Main thread only.
//
// Every token of the command line is also kept, in order, in the parameter
// list behind parameter_count and parameter_string.
#pragma once
#include <cstddef>
#include <cstdint>

class IniFile;

// Size of the token buffer: a token keeps at most kTokenBufferSize - 1 bytes.
// A longer token is cut at the last whole UTF-8 character that fits; the rest
// of it is passed over, so it never turns into a token of its own.
constexpr size_t kTokenBufferSize = 4096;

// Overlay flags set by "-debug" and options.ini Debug, and the audio window
// bit that "-audiodebug" adds.
constexpr uint32_t kDebugOverlayOpen = 0x40000002;
constexpr uint32_t kDebugOverlayAudio = 0x40000010;

// "-monitor" placement modes.
enum MonitorMode : int32_t { kMonitorMain = 0, kMonitorIndex = 1, kMonitorSpan = 2 };

// A native library that options.ini asks to run before graphics start. Only
// recorded here; the extensions subsystem loads it.
struct PreGraphicsInitRequest {
    char* name;  // bare library name
    char* path;  // the name in the game's directory
    char* arg;   // "PreGraphicsInitArg", or the empty text
};

// Everything the command line and options.ini set. Strings are memory-manager
// blocks owned here; a repeated option releases the previous one.
struct RunSettings {
    // The game data file: the entry sets the default ("data.win" beside the
    // executable, when present) before the parse; "-game" replaces it.
    char* gameFile = nullptr;
    char* exitFile = nullptr;  // "-exit": the data file of the next pass

    bool debugMode = false;
    uint32_t debugOverlayFlags = 0;
    // The overlay windows shown collapsed, by the same bits (bit 30 unused).
    uint32_t debugOverlayCollapsed = 0;
    bool scriptTrace = false;         // "-trace", options.ini Trace
    bool vmTrace = false;             // "-vmtrace"
    bool extensionCallsOn = true;     // cleared by "-ext"
    bool noErrorForms = false;        // "-noerrors", "-headless"
    bool codeRunnerOn = true;         // cleared by "-oldexec"
    bool audioOn = true;              // cleared by "-noaudio"
    bool forceWindowed = false;       // "-inawindow"
    char* outputFile = nullptr;       // "-output"; g_ConsoleSettings points at it
    char* debugOutputFile = nullptr;  // "-debugoutput"; likewise
    bool minidump = false;            // "-minidump", "-fullminidump", "-headless"
    bool fullMinidump = false;
    char* minidumpDir = nullptr;
    bool headless = false;
    char* screenshotFile = nullptr;   // "-screenshot": the frame last presented, saved as PNG at the run's end
    // "-roomshots DIR STEP": the frame presented STEP frames after each room
    // start, saved as DIR/NN_<room>.png (NN counts the run's room starts from 01).
    char* roomShotDir = nullptr;
    int32_t roomShotStep = 0;
    bool collectorAutoOff = false;    // "-headless": as gc_enable(false) leaves it

    bool recording = false;
    char* recordFile = nullptr;
    bool playback = false;
    char* playbackFile = nullptr;
    bool fixedClock = false;  // "-fixedclock": every frame one frame long at the room speed, no waiting
    int32_t frameLimit = 0;   // "-frames N": the run ends after N frames as closing its window does (0: never)

    bool profileDump = false;
    char* profileDumpFile = nullptr;
    int32_t profileDumpInterval = 0;  // seconds between dumps; 0: only the dump at exit

    // The vertex buffer method and manual sync flag are kept for the graphics
    // backend; a switch given on the command line outranks options.ini.
    bool sleepMarginGiven = false;         // "-sleepmargin" (the margin itself is Timing's)
    int32_t vertexBufferMethod = 0;        // 0 default, 1 multiple buffers, 2 none
    bool vertexBufferMethodGiven = false;  // "-multivb", "-novb"
    bool manualVSync = false;
    bool manualVSyncGiven = false;         // "-manualvsync"

    bool noDirectInput = false;
    bool networkDebug = false;
    bool steam = false;
    bool wallpaper = false;
    int32_t monitorMode = 0;
    int32_t monitorIndex = 0;
    char* dir = nullptr;          // "-dir": kept, not used
    char* zzdebugPath = nullptr;  // "-zzdebugpath": kept, not used

    // options.ini [DEFAULT] orientation keys; nothing reads them here.
    bool orientLandscape = false;
    bool orientLandscapeFlipped = false;
    bool orientPortrait = false;
    bool orientPortraitFlipped = false;

    PreGraphicsInitRequest* preGraphicsInit = nullptr;
    int32_t preGraphicsInitCount = 0;
};
extern RunSettings g_RunSettings;

// Prints the banner, sets the defaults and reads every option. Null or empty
// text stops after the defaults.
void Runner_ParseCommandLine(const char* commandLine);
// Reads the token at position into the token buffer, appends it to the
// parameter list and returns the position after it.
size_t Runner_NextToken(size_t position, const char* text);
// The token most recently read.
const char* Runner_CurrentToken();

// The parameter list (parameter_count, parameter_string).
int32_t Runner_ParameterCount();
const char* Runner_Parameter(int32_t index);  // null outside the list

// Applies options.ini; null does nothing.
void Options_ReadIni(IniFile* ini);

// Replaces *slot with a memory-manager copy of value (null clears it),
// releasing the previous string.
void RunSettings_SetString(char** slot, const char* value);

// Releases every string and the parameter list, returns the settings to
// their initial values and puts the console outputs back as they start. For
// the end of a pass and tests.
void RunSettings_Shutdown();

// Builds the process command line from argv, the way tokenizing expects it:
// arguments separated by one space; an argument that is empty or holds a
// character below '!' or a double quote is written inside double quotes. The
// tokenizer has no escape for a double quote, so a quote inside an argument
// cannot survive it: it is dropped and the argument stays one token with the
// rest of its characters. A memory-manager block.
char* Runner_BuildCommandLine(int argc, const char* const* argv);
