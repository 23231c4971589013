// The benchmarks' plain CSV reference: rows of std::string cells split by
// memchr, a line at a time and a cell at a time (a leading UTF-8 byte order
// mark skipped; quotes not read, so a quoted cell's commas split it too).
#pragma once
#include <cstring>
#include <string>
#include <vector>

// The rows replace what `rows` held; the number of cells.
inline size_t BenchSplitCsv(const std::string& text, std::vector<std::vector<std::string>>& rows) {
    rows.clear();
    const char* p = text.data() + (text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0);
    const char* end = text.data() + text.size();
    size_t cells = 0;
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* lineEnd = eol ? eol : end;
        const char* cellsEnd = lineEnd > p && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd;
        std::vector<std::string>& row = rows.emplace_back();
        for (const char* c = p;;) {
            const char* comma = static_cast<const char*>(std::memchr(c, ',', size_t(cellsEnd - c)));
            row.emplace_back(c, comma ? comma : cellsEnd);
            ++cells;
            if (!comma) break;
            c = comma + 1;
        }
        p = eol ? eol + 1 : end;
    }
    return cells;
}
