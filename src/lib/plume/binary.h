// The library's binary value format, which PlumeBufferReadBinary reads and
// PlumeBufferWriteBinary writes: one type byte per value, then its payload.
#pragma once
#include <cstdint>

namespace plume {

enum BinaryType : uint8_t {
    kStruct = 1,     // u64 member count, then a name (buffer_string) and a value each
    kArray = 2,      // u64 element count, then the values
    kString = 3,     // buffer_string
    kNumber = 4,     // f64
    kFalse = 5,
    kTrue = 6,
    kUndefined = 7,
    kInt32 = 8,      // s32
    kInt64 = 9,      // u64
    kPointer = 10,   // u64, the address
    kReference = 11, // u64, the resource's number
};

}  // namespace plume
