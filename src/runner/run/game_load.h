// Loading the game: the two passes over the data file's chunks, each chunk
// handed to its owner, and the binding of the compiled code. The image itself,
// its container check and its strings belong to data/wad.h.
//
// Main thread only.
#pragma once
#include <cstdint>

// What the passes do besides reading the chunks. Start-up asks for both; a
// test that loads a data file alone asks for what it needs (nothing at first).
struct WadLoadSteps {
    // First pass, once the header is read: every builtin registered
    // (InitKVLFunctions).
    bool registerBuiltins = false;
    // Second pass: once the variable counts are known, the collector's
    // allocation generation 4, the global variables object and the collector
    // thread; after the walk and before the binding, the SDF font programs;
    // at the end, the allocation generation back to 0.
    bool startRuntime = false;
};
void Wad_SetLoadSteps(const WadLoadSteps& steps);

// Finds the game file, reads options.ini beside it, the side file and the
// whole data file. False (the caller ends the process with exit code 1) when
// there is no path, or when no image could be read ("FAILED to load File %s",
// "Unable to find game!!: %s"). With `headless` a missing path gives false at
// once; otherwise the file dialog would ask, and there is none here.
bool RunnerLoadGame(const char* gamePath, bool headless);

// The passes work on the image RunnerLoadGame read (or Wad_SetImage gave).
// First pass: strings, code, variables, header (and the builtin registration),
// extensions. False when the container or one of those chunks is malformed, a
// variable reference does not resolve, or the file has no header chunk. It
// also decides how the game's code runs: a file whose code entries are not the
// link table's, name for name, is an interpreted game (the link record goes;
// "Game code: ..." says which).
bool Runner_ReadHeaderChunks();
// Second pass: logs "LoadGameData()\n" and walks every chunk to its loader,
// then binds the compiled code. False for a malformed file, a chunk tag
// outside the table ("unknown Chunk %s:%d\n") or a function reference that
// does not resolve; with errors throwing, a loader's failure is caught here
// and is a false result as well.
bool LoadGameData();
bool Runner_LoadChunks();

// Frees the room definitions (they point into the image), the image, the
// side file, the link record copy, options.ini and every table the passes
// made that points into the image (header, options, LANG, kept chunks); the
// state is as before the first load.
void Wad_Free();
