// The checksum of a saved rollback frame: a Fletcher-32 variant over signed
// little-endian 16-bit words, folded every 360 words.
#pragma once
#include <cstdint>

// Empty input gives 0xFFFFFFFF; the two bytes FF FF give 0xFFFEFFFE (the word
// counts as -1); "abc" gives 0xC52562C4. An odd last byte counts unsigned.
// Unasserted: any thread, called per saved frame.
uint32_t Rollback_Fletcher32(const uint8_t* bytes, int64_t length);
