#include "platform/socket/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

struct PlatformTcpSocket {
    int fd = -1;
};

namespace {

// The address text as a socket address; false when it is not a numeric address.
bool ParseAddress(const char* text, int32_t port, sockaddr_storage* out, socklen_t* length) {
    std::memset(out, 0, sizeof *out);
    auto* v4 = reinterpret_cast<sockaddr_in*>(out);
    if (inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        *length = sizeof *v4;
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(out);
    if (inet_pton(AF_INET6, text, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        *length = sizeof *v6;
        return true;
    }
    return false;
}

bool WouldBlock(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }

}  // namespace

PlatformTcpSocket* PlatformTcp_Connect(const char* address, int32_t port, int32_t* error) {
    *error = 0;
    sockaddr_storage target;
    socklen_t length = 0;
    if (!address || port < 1 || port > 65535 || !ParseAddress(address, port, &target, &length)) {
        *error = EINVAL;
        return nullptr;
    }
    const int fd = socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    // Packets are small and each one is a whole message: sent at once.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&target), length) != 0 && errno != EINPROGRESS) {
        *error = errno;
        close(fd);
        return nullptr;
    }
    auto* s = new PlatformTcpSocket;
    s->fd = fd;
    return s;
}

int64_t PlatformTcp_Write(PlatformTcpSocket* s, const void* data, size_t size, int32_t* error) {
    *error = 0;
    if (size == 0) return 0;
    const ssize_t n = send(s->fd, data, size, MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (WouldBlock(errno)) return 0;
    *error = errno;
    return -1;
}

int64_t PlatformTcp_Read(PlatformTcpSocket* s, void* buffer, size_t size, int32_t* error) {
    *error = 0;
    if (size == 0) return 0;
    const ssize_t n = recv(s->fd, buffer, size, 0);
    if (n > 0) return n;
    if (n == 0) return -1;  // the peer closed its side
    if (WouldBlock(errno)) return 0;
    *error = errno;
    return -1;
}

void PlatformTcp_Close(PlatformTcpSocket* s) {
    if (!s) return;
    close(s->fd);
    delete s;
}
