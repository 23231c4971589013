// Services of the process around a run: the paths the runner derives for the
// game, the '@' file names of a game folder, the crash report, the splash
// image's placement, and small switches of the process.
#pragma once
#include <cstdint>
#include <string>

// The game file's folder with a trailing '/' ("/" for a path without one),
// cached until Process_ResetPaths.
const char* GetGameDirPrefix();
// The save area: "<application data folder>/<project name>/", the roaming
// (configuration) folder instead when the header's flag bit 13 is set. Empty
// (paths stay relative) while the project name is empty or no folder is known.
// Logs "SavePrePend = %s\n" once made; cached until Process_ResetPaths.
const char* GetSavePrePend();
// The executable's full path, cached for the process.
const char* GetModulePathUtf8();
// Forgets the cached game folder and save area (a new pass may load another game).
void Process_ResetPaths();

// Files of the game folder whose names hold '@' stand for a path: "a@b@c"
// becomes the file "c" inside "a/b", the folders made on the way. Only plain,
// visible, writable regular files are moved, and only when every part is a
// plain name (not empty, ".", ".." or hidden). Nothing leaves the folder: no
// symbolic link is followed inside it (a part that is a link stops the move),
// and an existing file is never replaced. An empty folder or the root folder
// is refused. Failures are logged and the walk goes on. Returns the number of
// files moved.
int32_t Runner_FixAtSignFiles(const char* folder);

// The crash report's file: "<folder><uuid>.dmp" when the folder ends in a
// separator, else "<folder>/<uuid>.dmp". A memory-manager block.
char* Minidump_FilePath(const char* folder, const char* uuid);
// With minidumps on ("-minidump", "-fullminidump", "-headless"): installs the
// fault handler that prints the script call stack, writes the crash report
// (a native backtrace) into the dump folder and ends the process with exit
// code 1. The report's path is fixed here, so the handler allocates nothing.
void Runner_InstallCrashHandler();
// What the fault handler prints: the script call stack of compiled code.
void Runner_WriteScriptStack(int fd);

// The splash image: "splash.png" in the game's folder (beside the data file).
std::string Splash_Path();
bool Splash_IsAvailable();
// Draws the splash image letterboxed into the current frame (0 to 4, the
// start-up frames), or releases it (-1). Every call that draws but the first
// of the process sleeps 500 ms, so the start-up frames show it for about two
// seconds. A missing or undecodable file draws nothing.
void Splash_DrawFrame(int32_t frame);
// The start-up splash: unless "-headless", and only when the image exists,
// five frames each cleared to opaque black with the image drawn and
// presented, texture filtering on meanwhile; then the image is released.
void Splash_Show();
// Where the splash image is drawn in a W x H window: letterboxed, keeping the
// image's aspect.
struct SplashQuad {
    float left, top, right, bottom;
};
SplashQuad Splash_Letterbox(float windowWidth, float windowHeight, float imageWidth, float imageHeight);

// display_get_frequency: the refresh rate of the game window's display mode
// (the primary display's without a window), 0 when it cannot be read.
float Display_GetFrequency();

// Formatted output to standard output.
void Console_PrintStdout(const char* format, ...) __attribute__((format(printf, 1, 2)));

float Math_ClampCoord16000(float v);

// The release-mode switch behind kvl_release_mode: whether the builtins that
// have a checked and a fast form use the checked one (debug checks on, the
// state at start): the grid accessors and the grid statistics' warnings.
void Runner_SetReleaseMode(bool debugChecks);
bool Runner_DebugChecks();
