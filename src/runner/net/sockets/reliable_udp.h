// Reliable UDP, switched on per client socket (network_set_config options 2
// and 3): every framed send becomes a data packet with a CRC and a sequence
// number; receivers drop damaged and duplicate packets and acknowledge what
// they got; senders resend each packet every 3 s until it is acknowledged.
//
// Packet (32-bit little-endian words): CRC-32 (reflected 0xEDB88320, initial
// 0xFFFFFFFF, not inverted) of bytes 4 to the end; type (0 unsequenced, 1
// reliable data, 2 acknowledgement; only the low byte counts); the sequence
// number (types 1 and 2); then the payload (type 2: the acknowledged
// numbers). A type 0 packet's payload starts at offset 8.
//
// Invariants:
// - One sequence counter for every socket and peer, from 1.
// - A peer is one sender address, port and receiving socket; at most
//   kReliableMaxPeers are kept, the one heard from longest ago making room.
// - A peer's ring holds its last 255 numbers; it is acknowledged at once
//   before it could hold more unacknowledged numbers than it has places, so
//   no number goes unacknowledged.
// - A packet is resent at most kReliableMaxResends times, then given up
//   (said on the debug console); a failed resend gives it up at once.
// - Acknowledgements are themselves reliable: two peers that talked keep
//   acknowledging each other's acknowledgements, about once a second.
// Main thread only, with SocketMutex held.
#pragma once
#include <cstdint>

constexpr uint32_t kReliableHeaderSize = 12;
constexpr int32_t kReliableRingSize = 255;
constexpr int32_t kReliableMaxPeers = 1024;
constexpr int32_t kReliableMaxResends = 20;
constexpr int64_t kReliableAckInterval = 1'000'000;     // microseconds
constexpr int64_t kReliableResendInterval = 3'000'000;  // microseconds

// The framed send of a client socket with reliable UDP on: the message's
// bytes sent, or a negative code (-4: the datagram went out shorter than its
// header).
int32_t ReliableUDP_Send(int32_t socketId, const char* name, const char* address, int32_t port, const uint8_t* data,
                         uint32_t length);
// A datagram a reliable socket received: the offset its payload starts at,
// or -1 when it is consumed here (damaged, a duplicate, an acknowledgement,
// shorter than a header).
int32_t ReliableUDP_Unwrap(int32_t socketId, const uint8_t* packet, uint32_t length, const char* address,
                           int32_t port);
// True when the number is new from that peer (and records it).
bool ReliableUDP_RecordReceived(int32_t socketId, const char* address, int32_t port, uint32_t number);
// The tick's service: acknowledgements more than a second due, then the
// resends that are due.
void ReliableUDP_Tick();
// Everything forgotten (the end of a game, tests).
void ReliableUDP_Reset();
// For tests: the packets waiting for their acknowledgement, and the peers.
int32_t ReliableUDP_PendingCount();
int32_t ReliableUDP_PeerCount();
