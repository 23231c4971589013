// PlumeBufferReadCSV: comma-separated values into an array of rows of string
// cells, in one pass over the buffer's memory. Cells are cut out of the bytes
// where they stand; nothing is written into the caller's buffer (no zero
// byte behind a cell, no terminator at the limit): the end of the data stands
// in for the terminator a script would write there.
#include <cstring>
#include <string>

#include "lib/plume/binder.h"
#include "lib/plume/csv.h"
#include "lib/plume/native.h"

namespace plume {

namespace {

constexpr int kNone = -1;  // the byte before the first one, and a code no byte has

// The text of a cell: a quoted cell that begins and ends with the string
// delimiter loses its first and last characters; every doubled delimiter
// text stands for one.
void TakeText(const uint8_t* p, size_t n, bool quoted, int stringCode, std::string_view delimiter, RValue* out) {
    if (quoted && n >= 1 && p[0] == stringCode && p[n - 1] == stringCode) {
        // By characters, as string_copy counts them: UTF-8 lead bytes.
        size_t first = 1;
        while (first < n && (p[first] & 0xC0) == 0x80) ++first;
        size_t last = n - 1;
        while (last > 0 && (p[last] & 0xC0) == 0x80) --last;
        if (last <= first) n = 0;
        else {
            p += first;
            n = last - first;
        }
    }
    const std::string_view text(reinterpret_cast<const char*>(p), n);
    const std::string escape = std::string(delimiter) + std::string(delimiter);
    if (delimiter.empty() || text.find(escape) == std::string_view::npos) {
        NewString(out, text.data(), text.size());
        return;
    }
    std::string replaced;
    replaced.reserve(n);
    for (size_t at = 0;;) {
        const size_t found = text.find(escape, at);
        if (found == std::string_view::npos) {
            replaced.append(text.substr(at));
            break;
        }
        replaced.append(text.substr(at, found - at)).append(delimiter);
        at = found + escape.size();
    }
    NewString(out, replaced.data(), replaced.size());
}

}  // namespace

uint32_t ReadCsv(const uint8_t* data, uint32_t start, uint32_t end, int cellCode, int stringCode,
                 std::string_view stringDelimiter, RValue* root) {
    NewArray(root);
    // Empty data gives no rows wherever it starts.
    if (start >= end || data[start] == 0) return start;
    if (cellCode < 1 || cellCode > 255) cellCode = kNone - 1;
    if (stringCode < 1 || stringCode > 255) stringCode = kNone - 1;

    // The bytes the scan stops at outside a quoted stretch, and inside one.
    bool stops[256] = {}, quotedStops[256] = {};
    stops[0] = stops[10] = stops[13] = quotedStops[0] = true;
    if (cellCode > 0) stops[cellCode] = true;
    if (stringCode > 0) stops[stringCode] = quotedStops[stringCode] = true;

    bool inString = false, quoted = false, cellDue = false, rowEnds = false;
    uint32_t cellStart = start;
    Held row, cell;
    bool rowOpen = false;
    uint32_t i = start;
    for (;; ++i) {
        const bool* stop = inString ? quotedStops : stops;
        while (i < end && !stop[data[i]]) ++i;
        const int b = i < end ? data[i] : 0;
        const int prev = i > start ? data[i - 1] : kNone;
        if (b == stringCode) {
            inString = !inString;
            quoted = quoted || inString;
            continue;
        }
        if (b == 0) {
            quoted = quoted || inString;
            inString = false;
            if (prev == cellCode || prev == 10 || prev == 13) return i;
            cellDue = true;
        }
        if (inString) continue;
        if (b == 10 || b == 13) {
            if (prev != 10 && prev != 13) {
                rowEnds = true;
                if (prev != cellCode) cellDue = true;
                else ++cellStart;
            } else {
                ++cellStart;
            }
        }
        if (cellDue || b == cellCode) {
            cellDue = false;
            const uint32_t from = cellStart < i ? cellStart : i;
            cell.Reset();
            TakeText(data + from, i - from, quoted, stringCode, stringDelimiter, cell.get());
            if (!rowOpen) {
                row.Reset();
                NewArray(row.get());
                Append(root, row.get());
                rowOpen = true;
            }
            Append(row.get(), cell.get());
            quoted = false;
            cellStart = i + 1;
            if (b == 0) return i;
        }
        if (rowEnds) {
            rowEnds = false;
            rowOpen = false;
        }
    }
}

}  // namespace plume

using namespace plume;

// function PlumeBufferReadCSV(buffer, offset, byte_count = undefined,
//                             cell_delimiter = ",", string_delimiter = "\"")
KVL_SCRIPT(kvl_Script_PlumeBufferReadCSV) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 5);
    constexpr int kSeekStart = 0;
    kvl::Value size = (f.Line(1), f.Call(b_buffer_get_size, args[0]));
    kvl::Value cellText = args[3], stringText = args[4];
    if (cellText.IsUndefined()) cellText = ","_k;
    if (stringText.IsUndefined()) stringText = "\""_k;
    kvl::Value cellCode = (f.Line(2), f.Call(b_ord, cellText));
    kvl::Value stringCode = f.Call(b_ord, stringText);
    const bool offsetGiven = !kvl::Value(args[1]).IsUndefined();
    kvl::Value callerPosition;
    if (offsetGiven) {
        callerPosition = (f.Line(3), f.Call(b_buffer_tell, args[0]));
        f.Call(b_buffer_seek, args[0], kSeekStart, args[1]);
    }
    kvl::Value byteCount = args[2];
    return f.Line(4), f.Return(Guarded(f, [&] {
        IBuffer* b = BufferOf(args[0]);
        PositionGuard restore(b, offsetGiven ? static_cast<uint32_t>(callerPosition.AsInt()) : 0, offsetGiven);
        const uint32_t start = b->position;
        const uint64_t total = static_cast<uint64_t>(size.AsReal());
        // undefined, or a null pointer: to the end of the buffer.
        const bool toEnd = byteCount.IsUndefined() || (byteCount.Kind() == KIND_PTR && byteCount.AsInt64() == 0);
        const double count = toEnd ? double(total) - double(start) : byteCount.AsReal();
        Held root;
        if (count < 0) {
            NewArray(root.get());
            return root.Value();
        }
        const double limit = double(start) + count;
        const uint32_t end = limit < double(total) ? static_cast<uint32_t>(limit) : static_cast<uint32_t>(total);
        const uint32_t last = ReadCsv(b->data, start, start < end ? end : start, cellCode.AsInt(), stringCode.AsInt(),
                                      stringText.Text() ? stringText.Text() : "", root.get());
        // Where the scan ended, past the byte that ended it; a script grows
        // the buffer by a byte when the data reaches its end, and shrinking
        // it again puts a position at or past the end back to 0.
        const bool grew = !(limit < double(total));
        b->position = grew && last + 1 >= total ? 0 : last + 1;
        return root.Value();
    }));
}

PLUME_BINDER(PlumeBufferReadCSV)
