#include "runner/net/wallpaper/wallpaper_link.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/socket/socket.h"
#include "platform/time/timing.h"
#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/platform_env.h"
#include "runner/base/memory.h"

namespace {

// Exactly this text, one space after the colon, as the companion expects it.
constexpr char kPing[] = "{\"type\": \"ping\"}";

// The port KORVANE_WALLPAPER_PORT names, or the companion's own.
int32_t CompanionPort() {
    char* text = Platform_GetEnv("KORVANE_WALLPAPER_PORT");
    if (!text) return kWallpaperCompanionPort;
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    const bool valid = *text >= '0' && *text <= '9' && end && *end == '\0' && port >= 1 && port <= 65535;
    if (!valid)
        SystemConsole.Output("KORVANE_WALLPAPER_PORT \"%s\" is not a port (1-65535): the companion's port %d stays\n",
                             text, kWallpaperCompanionPort);
    KV_FREE(text);
    return valid ? static_cast<int32_t>(port) : kWallpaperCompanionPort;
}

uint32_t ReadCount(const std::string& bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

}  // namespace

NetworkManager::NetworkManager(WallpaperPacketHandler handler) : handler_(handler), port_(CompanionPort()) {}

NetworkManager::~NetworkManager() { Drop(); }

void NetworkManager::Connect() {
    KV_ASSERT(Thread_IsMain());
    if (socket_ != kNoSocket) return;
    SystemConsole.Output("Connecting to %s:%i...\n", host_.c_str(), port_);
    // Non-blocking from the start: the frame never waits on the companion,
    // and writes made while the connection is being made take nothing.
    PlatformAddress to;
    int32_t error = EINVAL;
    if (PlatformAddress_Resolve(host_.c_str(), &to)) {
        to.port = uint16_t(port_);
        socket_ = PlatformSocket_Open(false, &error);
    }
    if (socket_ != kNoSocket) {
        // Packets are small and each one is a whole message: sent at once.
        PlatformSocket_SetNoDelay(socket_, true);
        PlatformSocket_SetV6Only(socket_, false);
        error = PlatformSocket_SetNonBlocking(socket_, true);
        if (error == 0) error = PlatformSocket_Connect(socket_, to);
        if (error == EINPROGRESS) error = 0;
        if (error != 0) {
            PlatformSocket_Close(socket_);
            socket_ = kNoSocket;
        }
    }
    if (socket_ == kNoSocket)
        SystemConsole.Output("Error connecting socket to %s:%i. Error code: %i, errno: %i!\n", host_.c_str(), port_, -1,
                             error);
}

void NetworkManager::Drop() {
    PlatformSocket_Close(socket_);
    socket_ = kNoSocket;
    received_.clear();
    outgoing_.clear();
}

bool NetworkManager::Flush() {
    while (!outgoing_.empty()) {
        int32_t error = 0;
        int64_t n = PlatformSocket_Send(socket_, outgoing_.data(), outgoing_.size(), &error);
        // Nothing taken now: the connection is still being made, or the
        // system's send buffer is full.
        if (n < 0 && error == EAGAIN) n = 0;
        if (n < 0) {
            SystemConsole.Output("Error sending packet. Error code: %i!\n", error);
            Drop();
            return false;
        }
        if (n == 0) break;
        outgoing_.erase(0, size_t(n));
    }
    return true;
}

bool NetworkManager::Queue(const char* text, uint32_t length) {
    if (outgoing_.size() > kWallpaperMaxPacket) {
        SystemConsole.Output("Error sending packet: %zu bytes wait for the companion, which reads nothing. The link is "
                             "closed.\n",
                             outgoing_.size());
        Drop();
        return false;
    }
    const char count[4] = {char(length), char(length >> 8), char(length >> 16), char(length >> 24)};
    outgoing_.append(count, 4);
    outgoing_.append(text, length);
    return Flush();
}

int32_t NetworkManager::Send(const char* text, int32_t length) {
    KV_ASSERT(Thread_IsMain());
    if (socket_ == kNoSocket || length < 0) return -1;
    if (!Queue(text, uint32_t(length))) return -1;
    return 4 + length;
}

bool NetworkManager::Receive() {
    // Reading stops once a whole packet of the largest size could be in hand:
    // what else arrived waits in the system's buffer for the next frame.
    while (received_.size() < size_t(kWallpaperMaxPacket) + 4) {
        const size_t had = received_.size();
        received_.resize(had + size_t(bufferSize_));
        int32_t error = 0;
        int64_t n = PlatformSocket_Receive(socket_, received_.data() + had, size_t(bufferSize_), &error);
        received_.resize(had + size_t(n > 0 ? n : 0));
        if (n < 0 && error == EAGAIN) return true;  // nothing has arrived
        if (n <= 0) {  // 0: the companion closed its side
            if (error == 0) SystemConsole.Output("NetworkManager::Process, the companion closed the connection.\n");
            else SystemConsole.Output("NetworkManager::Process, the connection was lost. errno: %i!\n", error);
            return false;
        }
        SystemConsole.Output("NetworkManager::Process, read %i bytes.\n", int(n));
    }
    return true;
}

namespace {

// Hands on every whole packet at the front of `bytes`, each taken out first.
// False when a count is over the limit (the bytes are left as they are).
bool HandlePackets(std::string& bytes, WallpaperPacketHandler handler) {
    while (bytes.size() >= 4) {
        const uint32_t n = ReadCount(bytes);
        if (n > kWallpaperMaxPacket) {
            SystemConsole.Output("NetworkManager::Process, a packet of %u bytes is over the limit of %u bytes. The link "
                                 "is closed.\n",
                                 n, kWallpaperMaxPacket);
            return false;
        }
        if (bytes.size() - 4 < n) break;
        std::string text = bytes.substr(4, n);
        bytes.erase(0, 4 + size_t(n));
        SystemConsole.Output("NetworkManager::Process, processing message of %i bytes: %s.\n", int(n), text.c_str());
        if (handler) handler(text);
    }
    return true;
}

}  // namespace

void NetworkManager::Process() {
    KV_ASSERT(Thread_IsMain());
    const int64_t now = Timing_GetMicros();
    if (now - lastPing_ >= pingInterval_) {
        lastPing_ = now;
        if (socket_ == kNoSocket) Connect();
        if (socket_ == kNoSocket) return;
        if (!Queue(kPing, sizeof kPing - 1)) return;
    } else if (socket_ == kNoSocket || !Flush()) {
        return;
    }
    if (!Receive()) {
        // The packets that came whole before the end are still the game's.
        std::string last = std::move(received_);
        Drop();
        HandlePackets(last, handler_);
        return;
    }
    if (!HandlePackets(received_, handler_)) Drop();
}
