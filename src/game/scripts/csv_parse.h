// The CSV reader of the game's tables, on plain bytes: csv_to_grid (csv.cpp)
// loads the file, runs this and builds the grid from what it gives. Kept apart
// from the runtime so the fuzz target and the benchmark reach it directly.
//
// What it reads: UTF-8 (a byte order mark first is skipped), cells separated
// by one cell delimiter, quoted parts in one string delimiter (anywhere in a
// cell, holding cell delimiters), "\n" (a backslash and the letter n) for a
// line feed in a cell. By default only CR LF ends a row; with the line-feed
// option every LF does. Outside quotes, CR and LF that end no row are dropped.
//
// Two readings differ from the older reader the game's tables were written
// for, on purpose:
// - Quotes are read as RFC 4180 reads them: inside a quoted part two string
//   delimiters stand for one and a single one ends it, so an empty quoted part
//   ("") is an empty string and a quoted part may end with a doubled
//   delimiter. (The older reader took the closing delimiter of "" for the
//   second of a pair and stayed inside the quotes.) A CR LF inside quotes is
//   one line feed in the cell; a lone CR or LF there stays as it is.
// - A lead byte whose sequence the end of the file cuts is dropped with a
//   caution line instead of being completed with bytes past the buffer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CsvOptions {
    uint32_t cellCode = ',';
    uint32_t stringCode = '"';
    bool lineFeed = false;  // every LF ends a row, not only CR LF
    bool textOnly = false;  // no cell becomes a number
};

struct CsvCell {
    uint32_t offset, length;  // its text in CsvTable::text
    bool numeric;             // digits, '-' and '.' only, never quoted: the caller converts it
};

struct CsvTable {
    std::string text;                // the cells' texts, back to back
    std::vector<CsvCell> cells;      // row by row
    std::vector<uint32_t> rowStart;  // the first cell of each row; one entry per row
    uint32_t width = 0;              // cells of the longest row; 0: a 1 by 1 grid of ""
    // The last row was not ended by a line end: the cells it lacks keep the
    // grid's fresh value 0; every other row is filled up with "".
    bool lastRowOpen = false;
    bool bom = false;          // the file began with EF BB BF
    bool cutSequence = false;  // the end of the file cut a multi-byte sequence

    uint32_t Height() const { return static_cast<uint32_t>(rowStart.size()); }
    uint32_t RowEnd(uint32_t y) const {
        return y + 1 < rowStart.size() ? rowStart[y + 1] : static_cast<uint32_t>(cells.size());
    }
};

void Csv_Parse(const uint8_t* data, size_t size, const CsvOptions& options, CsvTable* out);

// The first code point of a UTF-8 text (a delimiter), decoded as the reader
// decodes the file.
uint32_t Csv_FirstCode(const char* text);
