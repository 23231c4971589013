// The table of the ten best scores with a player name each, kept between runs
// in "hiscore.dat" in the save area.
//
// File (little-endian): "HISC", u32 total size with these 8 bytes, then ten
// entries {u32 name length n, n name bytes padded with 0xF0 to a multiple of
// 4, s32 score}; an entry without a name is {0, 0}.
//
// Invariants:
// - Exactly ten places; a tie keeps the older entry ahead of the new one.
// - Names are stored whole and read back whole, whatever their length (files
//   whose names were cut to 256 bytes read as they are); an entry that runs
//   past the file's stored size ends the reading, keeping it and the places
//   after it as they were.
// - The file is written only when the table changed since it was loaded or
//   saved.
// Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kHighScorePlaces = 10;

// Every place "<nobody>" with 0, unchanged flag as it was.
void HighScore_Clear();
// Start of a run: cleared, not loaded, unchanged.
void HighScore_Reset();
// Reads "hiscore.dat" over the table when it is whole and ours; a missing,
// short or foreign file leaves the table. Clears the changed flag.
void HighScore_Load();
// Loads the file the first time a high-score builtin needs the table in a run.
void HighScore_EnsureLoaded();
// highscore_clear: the table counts as loaded (the file is not read) and is cleared.
void HighScore_ClearLoaded();
// Places the entry before the first place with a lower score; nothing when
// none is lower.
void HighScore_Add(const char* name, int32_t score);
// Place 1 to 10: its name (empty for none) and score.
std::string HighScore_GetName(int32_t place);
int32_t HighScore_GetValue(int32_t place);
bool HighScore_Changed();
// The file's bytes for the table as it is.
std::vector<uint8_t> HighScore_Serialise();
// Shutdown: writes the file when the table changed; clears the flag.
void HighScore_Save();
