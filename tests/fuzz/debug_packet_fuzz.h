// Fuzz target for the remote debugger's requests (debug_packet_fuzz.cpp): the
// input is one request frame as a peer would send it, handed to
// ProcessDebugPacket on a connection of its own, with a list, a map, a
// stack, a queue, a priority queue, a grid and a buffer to name. Nothing may
// crash, hang, read past the request or read an address the connection was
// not sent; a watch's code runs no longer than the debugger allows it.
#pragma once
#include <cstddef>
#include <cstdint>

struct DebugPacketFuzz_Counts {
    int32_t answered = 0;  // requests that got a reply
};

void DebugPacketFuzz_OneInput(const uint8_t* data, size_t size, DebugPacketFuzz_Counts* counts);
