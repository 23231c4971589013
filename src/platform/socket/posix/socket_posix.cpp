#include "platform/socket/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Set once the system refused an IPv6 socket (a kernel without IPv6): from
// then on sockets are IPv4 ones, and mapped addresses are given to them as
// plain IPv4 addresses.
bool g_withoutIPv6 = false;

bool IsIPv4Socket(PlatformSocket s) {
    if (!g_withoutIPv6) return false;
    int domain = 0;
    socklen_t n = sizeof domain;
    return getsockopt(s, SOL_SOCKET, SO_DOMAIN, &domain, &n) == 0 && domain == AF_INET;
}

// The address as the socket's family takes it.
struct SystemAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

SystemAddress ToSystem(PlatformSocket socket, const PlatformAddress& a) {
    SystemAddress out;
    if (IsIPv4Socket(socket)) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(a.port);
        std::memcpy(&v4->sin_addr, a.ip + 12, 4);
        out.length = sizeof *v4;
        return out;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(a.port);
    std::memcpy(&v6->sin6_addr, a.ip, 16);
    v6->sin6_scope_id = a.scopeId;
    out.length = sizeof *v6;
    return out;
}

// Any family the system hands back, as the IPv6 form this layer holds.
bool FromSystem(const sockaddr* s, PlatformAddress* out) {
    *out = PlatformAddress{};
    if (s->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(s);
        *out = PlatformAddress_IPv4(ntohl(v4->sin_addr.s_addr), ntohs(v4->sin_port));
        return true;
    }
    if (s->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(s);
        std::memcpy(out->ip, &v6->sin6_addr, 16);
        out->port = ntohs(v6->sin6_port);
        out->scopeId = v6->sin6_scope_id;
        return true;
    }
    return false;
}

int32_t Result(int r) { return r == 0 ? 0 : errno; }

int32_t SetInt(PlatformSocket s, int level, int name, int value) {
    return Result(setsockopt(s, level, name, &value, sizeof value));
}

int32_t SetTimeout(PlatformSocket s, int name, int32_t ms) {
    timeval t{};
    if (ms > 0) {
        t.tv_sec = ms / 1000;
        t.tv_usec = (ms % 1000) * 1000;
    }
    return Result(setsockopt(s, SOL_SOCKET, name, &t, sizeof t));
}

int32_t Group(PlatformSocket s, int name, const PlatformAddress& group, uint32_t interfaceIndex) {
    ipv6_mreq m{};
    std::memcpy(&m.ipv6mr_multiaddr, group.ip, 16);
    m.ipv6mr_interface = interfaceIndex;
    return Result(setsockopt(s, IPPROTO_IPV6, name, &m, sizeof m));
}

int WaitFor(PlatformSocket s, short events, int32_t ms, short* revents) {
    pollfd p{s, events, 0};
    int r;
    do {
        r = poll(&p, 1, ms < 0 ? -1 : ms);
    } while (r < 0 && errno == EINTR);
    *revents = p.revents;
    return r;
}

// The netlink socket of the interface watch.
int g_watch = -1;

}  // namespace

PlatformSocket PlatformSocket_Open(bool datagram, int32_t* error) {
    *error = 0;
    const int type = (datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC;
    int fd = g_withoutIPv6 ? -1 : socket(AF_INET6, type, 0);
    if (fd < 0 && (g_withoutIPv6 || errno == EAFNOSUPPORT)) {
        g_withoutIPv6 = true;
        fd = socket(AF_INET, type, 0);
    }
    if (fd < 0) *error = errno;
    return fd < 0 ? kNoSocket : fd;
}

void PlatformSocket_Close(PlatformSocket s) {
    if (s != kNoSocket) close(s);
}

int32_t PlatformSocket_SetNoDelay(PlatformSocket s, bool on) { return SetInt(s, IPPROTO_TCP, TCP_NODELAY, on); }

int32_t PlatformSocket_SetLinger(PlatformSocket s, bool on, int32_t seconds) {
    linger l{on ? 1 : 0, on ? seconds : 0};
    return Result(setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l));
}

int32_t PlatformSocket_SetV6Only(PlatformSocket s, bool on) {
    // An IPv4 socket takes IPv4 already.
    if (IsIPv4Socket(s)) return on ? EAFNOSUPPORT : 0;
    return SetInt(s, IPPROTO_IPV6, IPV6_V6ONLY, on);
}

int32_t PlatformSocket_SetNonBlocking(PlatformSocket s, bool on) {
    const int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0) return errno;
    return Result(fcntl(s, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) < 0 ? -1 : 0);
}

int32_t PlatformSocket_SetReceiveTimeout(PlatformSocket s, int32_t ms) { return SetTimeout(s, SO_RCVTIMEO, ms); }
int32_t PlatformSocket_SetSendTimeout(PlatformSocket s, int32_t ms) { return SetTimeout(s, SO_SNDTIMEO, ms); }
int32_t PlatformSocket_SetReuseAddress(PlatformSocket s, bool on) { return SetInt(s, SOL_SOCKET, SO_REUSEADDR, on); }
int32_t PlatformSocket_SetBroadcast(PlatformSocket s, bool on) { return SetInt(s, SOL_SOCKET, SO_BROADCAST, on); }

int32_t PlatformSocket_JoinGroup(PlatformSocket s, const PlatformAddress& group, uint32_t interfaceIndex) {
    return Group(s, IPV6_JOIN_GROUP, group, interfaceIndex);
}
int32_t PlatformSocket_LeaveGroup(PlatformSocket s, const PlatformAddress& group, uint32_t interfaceIndex) {
    return Group(s, IPV6_LEAVE_GROUP, group, interfaceIndex);
}

int32_t PlatformSocket_Bind(PlatformSocket s, uint16_t port) {
    if (IsIPv4Socket(s)) {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        any.sin_port = htons(port);
        return Result(bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any));
    }
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_any;
    any.sin6_port = htons(port);
    return Result(bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any));
}

int32_t PlatformSocket_Listen(PlatformSocket s, int32_t backlog) { return Result(listen(s, backlog)); }

PlatformSocket PlatformSocket_Accept(PlatformSocket s, PlatformAddress* peer, int32_t* error) {
    *error = 0;
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    int fd;
    do {
        fd = accept4(s, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = errno;
        return kNoSocket;
    }
    if (peer && !FromSystem(reinterpret_cast<const sockaddr*>(&from), peer)) *peer = PlatformAddress{};
    return fd;
}

int32_t PlatformSocket_Connect(PlatformSocket s, const PlatformAddress& to) {
    const SystemAddress target = ToSystem(s, to);
    if (connect(s, target.get(), target.length) == 0) return 0;
    return errno == EINTR ? EINPROGRESS : errno;
}

int32_t PlatformSocket_WaitConnected(PlatformSocket s, int32_t ms, int32_t* pending) {
    *pending = 0;
    short revents = 0;
    const int r = WaitFor(s, POLLOUT, ms, &revents);
    if (r < 0) {
        *pending = errno;
        return -1;
    }
    if (r == 0) return 0;
    int so = 0;
    socklen_t length = sizeof so;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &so, &length) != 0) {
        *pending = -1;
        return -1;
    }
    if (so != 0 || (revents & (POLLERR | POLLHUP | POLLNVAL))) {
        *pending = so != 0 ? so : -1;
        return -1;
    }
    return 1;
}

int32_t PlatformSocket_WaitReadable(PlatformSocket s, int32_t ms) {
    short revents = 0;
    const int r = WaitFor(s, POLLIN, ms, &revents);
    if (r < 0 || (revents & POLLNVAL)) return -1;
    return r == 0 ? 0 : 1;
}

int64_t PlatformSocket_Send(PlatformSocket s, const void* data, size_t size, int32_t* error) {
    *error = 0;
    ssize_t n;
    do {
        n = send(s, data, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) *error = errno == EWOULDBLOCK ? EAGAIN : errno;
    return n;
}

int64_t PlatformSocket_SendNow(PlatformSocket s, const void* data, size_t size, int32_t* error) {
    *error = 0;
    ssize_t n;
    do {
        n = send(s, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) *error = errno == EWOULDBLOCK ? EAGAIN : errno;
    return n;
}

int64_t PlatformSocket_SendTwo(PlatformSocket s, const void* first, size_t firstSize, const void* second,
                               size_t secondSize, int32_t* error) {
    *error = 0;
    iovec parts[2] = {{const_cast<void*>(first), firstSize}, {const_cast<void*>(second), secondSize}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    ssize_t n;
    do {
        n = sendmsg(s, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) *error = errno == EWOULDBLOCK ? EAGAIN : errno;
    return n;
}

int64_t PlatformSocket_Receive(PlatformSocket s, void* buffer, size_t size, int32_t* error) {
    *error = 0;
    ssize_t n;
    do {
        n = recv(s, buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) *error = errno == EWOULDBLOCK ? EAGAIN : errno;
    return n;
}

int64_t PlatformSocket_SendTo(PlatformSocket s, const void* data, size_t size, const PlatformAddress& to,
                              int32_t* error) {
    *error = 0;
    const SystemAddress target = ToSystem(s, to);
    ssize_t n;
    do {
        n = sendto(s, data, size, MSG_NOSIGNAL, target.get(), target.length);
    } while (n < 0 && errno == EINTR);
    if (n < 0) *error = errno == EWOULDBLOCK ? EAGAIN : errno;
    return n;
}

int64_t PlatformSocket_ReceiveFrom(PlatformSocket s, void* buffer, size_t size, PlatformAddress* from,
                                   int32_t* error) {
    *error = 0;
    sockaddr_storage sender{};
    socklen_t length = sizeof sender;
    ssize_t n;
    do {
        n = recvfrom(s, buffer, size, 0, reinterpret_cast<sockaddr*>(&sender), &length);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        *error = errno == EWOULDBLOCK ? EAGAIN : errno;
        return n;
    }
    if (from && !FromSystem(reinterpret_cast<const sockaddr*>(&sender), from)) *from = PlatformAddress{};
    return n;
}

int32_t PlatformSocket_BytesAvailable(PlatformSocket s) {
    int n = 0;
    return ioctl(s, FIONREAD, &n) == 0 && n > 0 ? n : 0;
}

bool PlatformSocket_PeerAddress(PlatformSocket s, PlatformAddress* out) {
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    return getpeername(s, reinterpret_cast<sockaddr*>(&a), &length) == 0 &&
           FromSystem(reinterpret_cast<const sockaddr*>(&a), out);
}

bool PlatformSocket_LocalAddress(PlatformSocket s, PlatformAddress* out) {
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    return getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0 &&
           FromSystem(reinterpret_cast<const sockaddr*>(&a), out);
}

int32_t PlatformSocket_Poll(PlatformPollEntry* entries, size_t count, int32_t ms) {
    std::vector<pollfd> fds(count);
    for (size_t i = 0; i < count; ++i) {
        short events = 0;
        if (entries[i].want & kPollRead) events |= POLLIN;
        if (entries[i].want & kPollWrite) events |= POLLOUT;
        if (entries[i].want & kPollError) events |= POLLPRI;
        fds[i] = {entries[i].socket, events, 0};
        entries[i].ready = 0;
    }
    int r;
    do {
        r = poll(fds.data(), nfds_t(count), ms < 0 ? -1 : ms);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return r;
    for (size_t i = 0; i < count; ++i) {
        const short got = fds[i].revents;
        const bool failed = got & (POLLERR | POLLHUP | POLLNVAL);
        uint8_t ready = 0;
        // A closed or failed socket is readable: its read reports the end.
        if ((entries[i].want & kPollRead) && ((got & POLLIN) || failed)) ready |= kPollRead;
        if ((entries[i].want & kPollWrite) && (got & POLLOUT)) ready |= kPollWrite;
        if ((entries[i].want & kPollError) && (failed || (got & POLLPRI))) ready |= kPollError;
        entries[i].ready = ready;
    }
    return r;
}

bool PlatformAddress_Resolve(const char* host, PlatformAddress* out) {
    *out = PlatformAddress{};
    if (!host || !*host) return false;
    if (std::strcmp(host, "localhost") == 0) host = "127.0.0.1";
    in_addr v4{};
    if (inet_pton(AF_INET, host, &v4) == 1) {
        *out = PlatformAddress_IPv4(ntohl(v4.s_addr), 0);
        return true;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, host, &v6) == 1) {
        std::memcpy(out->ip, &v6, 16);
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_ALL | AI_ADDRCONFIG;
    addrinfo* answers = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &answers) != 0 || !answers) return false;
    bool haveV4 = false;
    bool haveV6 = false;
    PlatformAddress mapped, other;
    for (const addrinfo* a = answers; a; a = a->ai_next) {
        PlatformAddress candidate;
        if (!FromSystem(a->ai_addr, &candidate)) continue;
        candidate.port = 0;
        if (PlatformAddress_IsMappedIPv4(candidate)) {
            mapped = candidate;
            haveV4 = true;
        } else {
            other = candidate;
            haveV6 = true;
        }
    }
    freeaddrinfo(answers);
    if (haveV4) *out = mapped;
    else if (haveV6) *out = other;
    return haveV4 || haveV6;
}

bool PlatformAddress_ToText(const PlatformAddress& a, char* out, size_t size) {
    if (size == 0) return false;
    out[0] = '\0';
    char text[INET6_ADDRSTRLEN + 16];
    if (PlatformAddress_IsMappedIPv4(a)) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", a.ip[12], a.ip[13], a.ip[14], a.ip[15]);
    } else {
        if (!inet_ntop(AF_INET6, a.ip, text, sizeof text)) return false;
        if (PlatformAddress_IsLinkLocal(a)) {
            const size_t n = std::strlen(text);
            std::snprintf(text + n, sizeof text - n, "%%%u", a.scopeId);
        }
    }
    if (std::strlen(text) >= size) return false;
    std::strcpy(out, text);
    return true;
}

bool PlatformAddress_ToTextWithPort(const PlatformAddress& a, char* out, size_t size) {
    if (size == 0) return false;
    out[0] = '\0';
    char ip[INET6_ADDRSTRLEN];
    if (!inet_ntop(AF_INET6, a.ip, ip, sizeof ip)) return false;
    char text[INET6_ADDRSTRLEN + 32];
    if (PlatformAddress_IsLinkLocal(a)) std::snprintf(text, sizeof text, "[%s%%%u]:%u", ip, a.scopeId, a.port);
    else std::snprintf(text, sizeof text, "[%s]:%u", ip, a.port);
    if (std::strlen(text) >= size) return false;
    std::strcpy(out, text);
    return true;
}

PlatformAddress PlatformAddress_IPv4(uint32_t address, uint16_t port) {
    PlatformAddress a;
    a.ip[10] = 0xFF;
    a.ip[11] = 0xFF;
    a.ip[12] = uint8_t(address >> 24);
    a.ip[13] = uint8_t(address >> 16);
    a.ip[14] = uint8_t(address >> 8);
    a.ip[15] = uint8_t(address);
    a.port = port;
    return a;
}

PlatformAddress PlatformAddress_AllNodes(uint32_t interfaceIndex, uint16_t port) {
    PlatformAddress a;
    a.ip[0] = 0xFF;
    a.ip[1] = 0x02;
    a.ip[15] = 0x01;
    a.port = port;
    a.scopeId = interfaceIndex;
    return a;
}

bool PlatformAddress_IsMappedIPv4(const PlatformAddress& a) {
    static const uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(a.ip, kPrefix, 12) == 0;
}

bool PlatformAddress_IsLinkLocal(const PlatformAddress& a) { return a.ip[0] == 0xFE && (a.ip[1] & 0xC0) == 0x80; }

const char* PlatformSocket_ErrorText(int32_t error) {
    switch (error) {
        case EINTR: return "Error (EINTR): interrupted system call\n";
        case EBADF: return "Error (EBADF): bad file number\n";
        case EACCES: return "Error (EACCES): permission denied\n";
        case EFAULT: return "Error (EFAULT): bad address\n";
        case EINVAL: return "Error (EINVAL): invalid argument\n";
        case EMFILE: return "Error (EMFILE): too many open files\n";
        case EAGAIN: return "Error (EAGAIN): operation would block\n";
        case EINPROGRESS: return "Error (EINPROGRESS): operation now in progress\n";
        case EALREADY: return "Error (EALREADY): operation already in progress\n";
        case ENOTSOCK: return "Error (ENOTSOCK): socket operation on non-socket\n";
        case EDESTADDRREQ: return "Error (EDESTADDRREQ): destination address required\n";
        case EMSGSIZE: return "Error (EMSGSIZE): message too long\n";
        case EPROTOTYPE: return "Error (EPROTOTYPE): protocol wrong type for socket\n";
        case ENOPROTOOPT: return "Error (ENOPROTOOPT): bad protocol option / protocol not available\n";
        case EPROTONOSUPPORT: return "Error (EPROTONOSUPPORT): protocol not supported\n";
        case EOPNOTSUPP: return "Error (EOPNOTSUPP): operation not supported on socket\n";
        case ETIMEDOUT: return "Error (ETIMEDOUT): Connection timed out.\n";
        case ECONNREFUSED: return "Error (ECONNREFUSED): Connection refused.\n";
        default: return nullptr;
    }
}

std::vector<uint32_t> PlatformSocket_LinkLocalInterfaces() {
    std::vector<uint32_t> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return found;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET6) continue;
        PlatformAddress a;
        if (!FromSystem(i->ifa_addr, &a) || !PlatformAddress_IsLinkLocal(a)) continue;
        const uint32_t index = a.scopeId ? a.scopeId : if_nametoindex(i->ifa_name);
        if (index != 0) found.push_back(index);
    }
    freeifaddrs(list);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

bool PlatformSocket_WatchInterfaces() {
    if (g_watch >= 0) return true;
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return false;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV6_IFADDR;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return false;
    }
    g_watch = fd;
    return true;
}

bool PlatformSocket_InterfacesChanged() {
    if (g_watch < 0) return false;
    bool changed = false;
    char buffer[8192];
    // Every message is an address added or removed; what it says is read
    // again from the interface list, so the messages are only counted.
    while (recv(g_watch, buffer, sizeof buffer, 0) > 0) changed = true;
    // A full receive queue drops messages and reports ENOBUFS: a change was lost.
    if (errno == ENOBUFS) changed = true;
    return changed;
}

PlatformSocket PlatformSocket_InterfaceWatch() { return g_watch; }

void PlatformSocket_SetIPv4Only(bool on) { g_withoutIPv6 = on; }

void PlatformSocket_StopWatchingInterfaces() {
    if (g_watch >= 0) close(g_watch);
    g_watch = -1;
}
