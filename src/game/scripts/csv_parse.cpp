#include "game/scripts/csv_parse.h"

namespace {

// The length of the sequence a byte leads, by its high bits: 2, 3 or 4; any
// other byte (ASCII, a stray continuation byte, F8-FF) is a code point of its
// own.
inline uint32_t SequenceLength(uint8_t b) {
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    return 1;
}

// Continuation bytes are taken as they come (their low 6 bits).
inline uint32_t Decode(const uint8_t* p, uint32_t n) {
    switch (n) {
        case 2: return (uint32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
        case 3: return (uint32_t(p[0] & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        case 4:
            return (uint32_t(p[0] & 0x07) << 18) | (uint32_t(p[1] & 0x3F) << 12) | (uint32_t(p[2] & 0x3F) << 6) |
                   (p[3] & 0x3F);
        default: return p[0];
    }
}

// A code point as the text of a cell holds it (what chr makes of it).
void Append(std::string& s, uint32_t c) {
    if (c < 0x80) {
        s.push_back(char(c));
    } else if (c < 0x800) {
        s.push_back(char(0xC0 | (c >> 6)));
        s.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        s.push_back(char(0xE0 | (c >> 12)));
        s.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(char(0x80 | (c & 0x3F)));
    } else {
        s.push_back(char(0xF0 | ((c >> 18) & 0x07)));
        s.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        s.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(char(0x80 | (c & 0x3F)));
    }
}

}  // namespace

uint32_t Csv_FirstCode(const char* text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    uint32_t n = SequenceLength(p[0]);
    for (uint32_t i = 1; i < n; ++i)
        if (!p[i]) n = 1;  // a cut sequence: its lead alone
    return Decode(p, n);
}

void Csv_Parse(const uint8_t* data, size_t size, const CsvOptions& o, CsvTable* t) {
    *t = CsvTable{};
    t->rowStart.push_back(0);
    size_t at = 0;
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        t->bom = true;
        at = 3;
    }
    std::string cell;
    bool quoted = false, numeric = !o.textOnly;
    bool lineEnded = false;      // the last code point but string delimiters ended a row
    bool backslashLast = false;  // the cell's last character is a backslash the text gave
    uint32_t previous = 0, current = 0, inRow = 0;

    auto endCell = [&] {
        ++inRow;
        if (inRow > t->width) t->width = inRow;
        t->cells.push_back({static_cast<uint32_t>(t->text.size()), static_cast<uint32_t>(cell.size()), numeric});
        t->text += cell;
        cell.clear();
        quoted = false;
        numeric = !o.textOnly;
        backslashLast = false;
    };

    while (at < size) {
        const uint32_t n = SequenceLength(data[at]);
        if (n > size - at) {
            t->cutSequence = true;
            break;
        }
        previous = current;
        current = Decode(data + at, n);
        at += n;

        if (current == o.stringCode) {
            numeric = false;
            if (!quoted) {
                quoted = true;
            } else if (at < size && SequenceLength(data[at]) <= size - at &&
                       Decode(data + at, SequenceLength(data[at])) == o.stringCode) {
                at += SequenceLength(data[at]);  // a doubled delimiter: one literal
                Append(cell, current);
                backslashLast = false;
            } else {
                quoted = false;
            }
            continue;
        }

        const bool lineEnd = current == '\n' && (o.lineFeed || previous == '\r');
        lineEnded = lineEnd && !quoted;
        if (!quoted && (lineEnd || current == o.cellCode)) {
            endCell();
            if (lineEnd) {
                inRow = 0;
                t->rowStart.push_back(static_cast<uint32_t>(t->cells.size()));
            }
            continue;
        }
        if (current == 'n' && previous == '\\' && backslashLast) {
            cell.back() = '\n';
            backslashLast = false;
            continue;
        }
        if (current == '\r' || current == '\n') {
            if (!quoted) continue;
            // A quoted CR LF is one line feed.
            if (current == '\n' && previous == '\r' && !cell.empty() && cell.back() == '\r') cell.pop_back();
            cell.push_back(char(current));
            numeric = false;
            backslashLast = false;
            continue;
        }
        if (current == 0) continue;  // a text ends at a zero byte: it would cut the cell
        Append(cell, current);
        backslashLast = current == '\\';
        if (current != '-' && current != '.' && (current < '0' || current > '9')) numeric = false;
    }
    if (!cell.empty()) endCell();
    // A final line end starts no row.
    if (lineEnded) t->rowStart.pop_back();
    t->lastRowOpen = !lineEnded;
    if (t->width == 0) {
        // Nothing was read into a cell: the grid it starts with, 1 by 1 of "".
        t->cells.clear();
        t->rowStart.assign(1, 0);
        t->lastRowOpen = false;
    }
}
