// The live wallpaper's companion link: one TCP connection to the companion
// process on this machine. Every packet, either way, is a 32-bit little-endian
// byte count n and n bytes of UTF-8 JSON text.
//
// Invariants:
// - The link connects to the loopback address only. Its port is 38183 unless
//   the environment variable KORVANE_WALLPAPER_PORT names another (a test's
//   fake companion listens on a port the system picked).
// - Received bytes wait until their packet is whole, across reads and frames;
//   packets are handed on whole, in the order they came, each taken out of
//   the waiting bytes before it is handled (a handler that raises leaves the
//   rest for the next frame).
// - A count above kWallpaperMaxPacket closes the connection: such a packet
//   could only be taken in by holding that much, and the stream cannot be
//   followed past it.
// - Bytes to send wait, in order, for the system to take them (the connection
//   may still be being made); more than kWallpaperMaxPacket of them waiting
//   means the companion reads nothing, and the connection is closed.
// - Without a connection the link makes one again at its next ping time.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/socket/socket.h"

// The most bytes one packet's text may have, and the most bytes that may wait
// to be sent.
constexpr uint32_t kWallpaperMaxPacket = 8u << 20;
// The companion's port when KORVANE_WALLPAPER_PORT names none.
constexpr int32_t kWallpaperCompanionPort = 38183;

// Receives the text of each whole packet (it may raise a script error).
using WallpaperPacketHandler = void (*)(const std::string& text);

class NetworkManager {
public:
    explicit NetworkManager(WallpaperPacketHandler handler);
    ~NetworkManager();
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    // Starts a connection when there is none; a failure is printed.
    void Connect();
    // Once a frame: the ping when it is due (connecting first when there is
    // no connection), what waits to be sent, then every packet that arrived.
    void Process();
    // Sends one packet of the text: the byte count queued (4 + length), or -1
    // without a connection.
    int32_t Send(const char* text, int32_t length);

    bool HasSocket() const { return socket_ != kNoSocket; }
    int32_t Port() const { return port_; }
    // Received bytes that wait for the rest of their packet.
    size_t WaitingBytes() const { return received_.size(); }

private:
    // Closes the connection; waiting bytes both ways go with it.
    void Drop();
    // Queues one packet and writes what the system takes; false when the
    // connection was lost (and dropped).
    bool Queue(const char* text, uint32_t length);
    bool Flush();
    // Reads what arrived; false when the connection was lost (and dropped).
    bool Receive();

    WallpaperPacketHandler handler_;
    PlatformSocket socket_ = kNoSocket;
    int32_t bufferSize_ = 65536;
    int64_t lastPing_ = 0;
    std::string host_ = "127.0.0.1";
    int32_t port_ = kWallpaperCompanionPort;
    int64_t pingInterval_ = 10'000'000;
    std::string received_;
    std::string outgoing_;
};
