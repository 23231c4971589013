#include "runner/io/csv_grid.h"

#include <cstring>

#include "runner/base/file_read.h"
#include "runner/base/memory.h"
#include "runner/io/ds_grid.h"

namespace {

// One scan of the three passes share: walks the text's lines outside quotes
// and calls onRow with the start of each line that holds a character; with
// cut set, every line break outside quotes becomes a zero byte.
template <class OnRow>
void ScanRows(char* text, uint32_t length, bool cut, OnRow onRow) {
    bool quoted = false;
    bool lineHasChar = false;
    for (uint32_t i = 0; i < length && text[i]; ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < length && text[i + 1] == '"') ++i;
                else quoted = false;
            }
            continue;
        }
        if (c == '\r' || c == '\n') {
            if (cut) text[i] = '\0';
            lineHasChar = false;
            continue;
        }
        if (!lineHasChar) {
            lineHasChar = true;
            if (!onRow(text + i)) return;
        }
        if (c == '"') quoted = true;
    }
}

// Stores the fields of one zero-terminated row into grid row j; scratch holds
// at least the row's length plus one byte.
void StoreRow(CDS_Grid* grid, int32_t j, const char* row, char* scratch) {
    bool quoted = false;
    int32_t column = 0;
    uint32_t n = 0;
    for (const char* p = row; *p; ++p) {
        const char c = *p;
        if (quoted) {
            if (c == '"') {
                if (p[1] == '"') {
                    scratch[n++] = '"';
                    ++p;
                } else {
                    quoted = false;
                }
            } else {
                scratch[n++] = c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            scratch[n] = '\0';
            Grid_SetCellFromText(grid, column++, j, scratch);
            n = 0;
        } else {
            scratch[n++] = c;
        }
    }
    scratch[n] = '\0';
    Grid_SetCellFromText(grid, column, j, scratch);
}

int32_t FirstRowWidth(const char* row) {
    int32_t width = 1;
    bool quoted = false;
    for (const char* p = row; *p; ++p) {
        if (quoted) {
            if (*p == '"') {
                if (p[1] == '"') ++p;
                else quoted = false;
            }
        } else if (*p == '"') {
            quoted = true;
        } else if (*p == ',') {
            ++width;
        }
    }
    return width;
}

// Takes over text (a block of length + 1 bytes, zero at the end).
int32_t LoadText(char* text, uint32_t length) {
    char* start = text;
    if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        start += 3;
        length -= 3;
    }
    const int32_t rowCount = Csv_CountRows(start, length);
    char** rows = Csv_SplitRows(start, rowCount, length);
    if (!rows) {
        KV_FREE(text);
        return -1;
    }
    const int32_t width = FirstRowWidth(rows[0]);
    if (int64_t(width) * rowCount > kCsvMaxCells) {
        KV_FREE(rows);
        KV_FREE(text);
        return -1;
    }
    const int32_t index = DsGrid_CreateIndex(width, rowCount);
    CDS_Grid* grid = DsGrid_Find(index);
    if (grid) {
        // No field is longer than the longest row.
        char* scratch = static_cast<char*>(KV_ALLOC(uint64_t(length) + 1, false));
        for (int32_t j = 0; j < rowCount && rows[j]; ++j) StoreRow(grid, j, rows[j], scratch);
        KV_FREE(scratch);
    }
    KV_FREE(rows);
    KV_FREE(text);
    return grid ? index : -1;
}

}  // namespace

int32_t Csv_CountRows(const char* text, uint32_t length) {
    int32_t count = 0;
    // Counting does not cut, so the text is only read.
    ScanRows(const_cast<char*>(text), length, false, [&](char*) {
        ++count;
        return count < INT32_MAX;
    });
    return count;
}

char** Csv_SplitRows(char* text, int32_t rowCount, uint32_t length) {
    if (rowCount <= 0) return nullptr;
    auto** rows = static_cast<char**>(KV_ALLOC(sizeof(char*) * uint64_t(rowCount), true));
    int32_t recorded = 0;
    ScanRows(text, length, true, [&](char* row) {
        if (recorded < rowCount) rows[recorded++] = row;
        return true;  // the remaining breaks are still cut
    });
    return rows;
}

int32_t Csv_LoadBytesToGrid(const void* bytes, size_t size) {
    if (!bytes || size > kCsvMaxFileSize) return -1;
    char* text = static_cast<char*>(KV_ALLOC(size + 1, false));
    if (size) std::memcpy(text, bytes, size);
    text[size] = '\0';
    return LoadText(text, uint32_t(size));
}

int32_t Csv_LoadToGrid(const char* name) {
    if (!name || !*name) return -1;
    uint32_t size = 0;
    char* text = File_ReadWhole(name, kCsvMaxFileSize, false, &size);
    return text ? LoadText(text, size) : -1;
}
