// load_csv's reader: a comma-separated text file into a new ds_grid of strings.
//
// Rules: CR, LF and CR LF end lines; lines without a character are skipped;
// a double quote outside quotes opens a quoted part, inside one a doubled
// quote stands for one quote and a single quote closes it; commas and line
// breaks inside quotes are ordinary characters; an unbalanced quote runs to the
// end of the text. The grid is as wide as the first row's field count and as
// high as the row count; longer rows lose their extra fields, shorter rows keep
// the grid's initial value in the rest. A leading byte-order mark is skipped.
//
// The text is untrusted: every scan stops at its length or at a zero byte.
#pragma once
#include <cstddef>
#include <cstdint>

// What a game's table needs, and no more: a file above kCsvMaxFileSize bytes
// is not read, and a text whose grid (first row's field count times row
// count) would hold more than kCsvMaxCells cells makes none, so a few bytes
// of commas and line breaks cannot ask for a huge grid.
constexpr uint32_t kCsvMaxFileSize = 16u << 20;
constexpr int64_t kCsvMaxCells = int64_t(1) << 20;

// The grid index, or -1 for a missing or unreadable file, a file without
// rows, or a grid past the caps. The name is read as a path (the save
// area is not consulted).
int32_t Csv_LoadToGrid(const char* name);
// The same over bytes in memory (the reader behind Csv_LoadToGrid).
int32_t Csv_LoadBytesToGrid(const void* bytes, size_t size);

// The number of rows of text (length bytes, or up to a zero byte).
int32_t Csv_CountRows(const char* text, uint32_t length);
// Cuts text in place at every line break outside quotes and returns a
// memory-manager block of rowCount row starts (fewer rows leave null entries),
// or null for a row count of 0 or less. text[length] must be readable.
char** Csv_SplitRows(char* text, int32_t rowCount, uint32_t length);
