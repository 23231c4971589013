// The CSV scan, for the reader and its benchmark.
#pragma once
#include <cstdint>
#include <string_view>

#include "runner/core/value.h"

namespace plume {

// Reads the CSV bytes data[start, end) into root (a new array of rows of
// string cells); the end of the data, or a zero byte in it, ends the data.
// cellCode and stringCode are the delimiters' character codes (one above 255,
// or 0, matches no byte); stringDelimiter is the whole string delimiter text,
// doubled in cells for one. Returns the index of the byte that ended the scan
// (end for the end of the data).
uint32_t ReadCsv(const uint8_t* data, uint32_t start, uint32_t end, int cellCode, int stringCode,
                 std::string_view stringDelimiter, RValue* root);

}  // namespace plume
