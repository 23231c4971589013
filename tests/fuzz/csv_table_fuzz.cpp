#include "fuzz/csv_table_fuzz.h"

#include <cstdlib>

#include "game/scripts/csv_parse.h"

bool CsvTableFuzz_OneInput(const uint8_t* data, size_t size, CsvTableFuzz_Counts* counts) {
    if (size == 0) return true;
    const uint8_t pick = data[0];
    CsvOptions o;
    o.lineFeed = pick & 1;
    o.textOnly = pick & 2;
    const uint32_t cellCodes[4] = {',', ';', '\t', 0xFF1B};
    o.cellCode = cellCodes[(pick >> 2) & 3];
    o.stringCode = (pick & 16) ? '\'' : '"';
    CsvTable t;
    Csv_Parse(data + 1, size - 1, o, &t);
    if (t.Height() == 0) return false;
    uint32_t widest = 0;
    for (uint32_t y = 0; y < t.Height(); ++y) {
        if (t.rowStart[y] > t.RowEnd(y)) return false;
        const uint32_t n = t.RowEnd(y) - t.rowStart[y];
        if (n > widest) widest = n;
    }
    if (t.width != 0 && widest != t.width) return false;
    for (const CsvCell& c : t.cells) {
        if (uint64_t(c.offset) + c.length > t.text.size()) return false;
        if (c.numeric && o.textOnly) return false;
    }
    counts->cells += int64_t(t.cells.size());
    counts->rows += t.Height();
    return true;
}

#ifdef KORVANE_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CsvTableFuzz_Counts counts;
    if (!CsvTableFuzz_OneInput(data, size, &counts)) std::abort();
    return 0;
}
#endif
