// Fuzz target for the game's CSV reader (src/game/scripts/csv_parse.cpp): the
// input's first byte picks the options (bit 0 the line-feed option, bit 1
// text only, bits 2-3 the cell delimiter: ',' ';' a tab or U+FF1B, bit 4 the
// string delimiter: '"' or '\''), the rest is the file. Nothing may crash or
// read outside the file, and what it gives must describe a grid: every cell's
// text inside the text it kept, rows in order and none wider than the width.
#pragma once
#include <cstddef>
#include <cstdint>

struct CsvTableFuzz_Counts {
    int64_t cells = 0;
    int64_t rows = 0;
};

// False when the table it gave describes no grid.
bool CsvTableFuzz_OneInput(const uint8_t* data, size_t size, CsvTableFuzz_Counts* counts);
