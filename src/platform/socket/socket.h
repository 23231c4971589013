// The system's sockets. Every socket is of the IPv6 family in dual-stack mode
// (IPV6_V6ONLY off), so IPv4 peers are reached through the same socket as
// IPv4-mapped IPv6 addresses (::ffff:a.b.c.d). Each call does one system
// thing and answers the system's errno when it fails; which options to set,
// when to wait and what to tell the user are the caller's.
//
// Invariants:
// - Every descriptor is closed on exec; nothing here raises SIGPIPE.
// - Waits (connect, readiness) go through poll(), so descriptors above 1023
//   work like any other.
// - On a system without IPv6 sockets are IPv4 ones, and a mapped address
//   is handed to them as the IPv4 address it maps (others cannot be reached).
// - Addresses are resolved with numeric text first: a numeric address (and
//   "localhost", taken as 127.0.0.1) never asks the system's resolver.
// Any thread; one thread per socket at a time. The interface watch is one
// per process, read by one thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// A socket: its descriptor. kNoSocket is none.
using PlatformSocket = int32_t;
constexpr PlatformSocket kNoSocket = -1;

// An IPv6 socket address; an IPv4 address is held mapped (::ffff:a.b.c.d).
struct PlatformAddress {
    uint8_t ip[16] = {};
    uint16_t port = 0;  // host order
    uint32_t scopeId = 0;
};

// A new stream (TCP) or datagram (UDP) socket of the IPv6 family, blocking,
// no option set; kNoSocket with *error when the system makes none.
PlatformSocket PlatformSocket_Open(bool datagram, int32_t* error);
// Closes the descriptor; kNoSocket is ignored.
void PlatformSocket_Close(PlatformSocket s);

// Options: 0, or the errno of the refusal.
int32_t PlatformSocket_SetNoDelay(PlatformSocket s, bool on);
// SO_LINGER: on with 0 seconds makes a close abortive (a reset, unsent bytes
// dropped); off is the graceful close.
int32_t PlatformSocket_SetLinger(PlatformSocket s, bool on, int32_t seconds);
int32_t PlatformSocket_SetV6Only(PlatformSocket s, bool on);
int32_t PlatformSocket_SetNonBlocking(PlatformSocket s, bool on);
// Receive and send time-outs of blocking calls in milliseconds; 0 waits
// without limit.
int32_t PlatformSocket_SetReceiveTimeout(PlatformSocket s, int32_t ms);
int32_t PlatformSocket_SetSendTimeout(PlatformSocket s, int32_t ms);
int32_t PlatformSocket_SetReuseAddress(PlatformSocket s, bool on);
int32_t PlatformSocket_SetBroadcast(PlatformSocket s, bool on);
// Joins or leaves the IPv6 multicast group on the interface of that index.
int32_t PlatformSocket_JoinGroup(PlatformSocket s, const PlatformAddress& group, uint32_t interfaceIndex);
int32_t PlatformSocket_LeaveGroup(PlatformSocket s, const PlatformAddress& group, uint32_t interfaceIndex);

// Binds to the port on every interface (the IPv6 any address, which takes
// IPv4 too); port 0 lets the system pick. 0 or errno.
int32_t PlatformSocket_Bind(PlatformSocket s, uint16_t port);
int32_t PlatformSocket_Listen(PlatformSocket s, int32_t backlog);
// One waiting connection as a new non-blocking socket with the peer's
// address; kNoSocket with *error (EAGAIN: none is waiting).
PlatformSocket PlatformSocket_Accept(PlatformSocket s, PlatformAddress* peer, int32_t* error);
// Starts a connection: 0 when it is made, EINPROGRESS when a non-blocking
// socket is still making it, else the errno of the failure.
int32_t PlatformSocket_Connect(PlatformSocket s, const PlatformAddress& to);
// Waits at most ms (0: not at all, negative: without limit) for a
// connection being made: 1 when it is made (writable), 0 when the time
// passed, -1 when it failed, *pending then the failure's errno (-1 when the
// system cannot say).
int32_t PlatformSocket_WaitConnected(PlatformSocket s, int32_t ms, int32_t* pending);
// Waits at most ms for bytes (or the peer's close) to read: 1, 0 when the
// time passed, -1 on an error condition.
int32_t PlatformSocket_WaitReadable(PlatformSocket s, int32_t ms);

// One send: the bytes the system took, or -1 with *error (EAGAIN when a
// non-blocking socket takes nothing now).
int64_t PlatformSocket_Send(PlatformSocket s, const void* data, size_t size, int32_t* error);
// The same, never waiting, also on a blocking socket.
int64_t PlatformSocket_SendNow(PlatformSocket s, const void* data, size_t size, int32_t* error);
// The same for two blocks one after the other, in one send.
int64_t PlatformSocket_SendTwo(PlatformSocket s, const void* first, size_t firstSize, const void* second,
                               size_t secondSize, int32_t* error);
// One receive: the bytes read, 0 when the peer closed the stream (or an
// empty datagram), -1 with *error (EAGAIN when nothing waits).
int64_t PlatformSocket_Receive(PlatformSocket s, void* buffer, size_t size, int32_t* error);
int64_t PlatformSocket_SendTo(PlatformSocket s, const void* data, size_t size, const PlatformAddress& to,
                              int32_t* error);
// One datagram and its sender.
int64_t PlatformSocket_ReceiveFrom(PlatformSocket s, void* buffer, size_t size, PlatformAddress* from, int32_t* error);
// The bytes the system reports readable (the next datagram's size on a
// datagram socket); 0 when it cannot say.
int32_t PlatformSocket_BytesAvailable(PlatformSocket s);
// The connected peer's address, and the socket's own (its port after a bind
// to port 0); false when the system has none.
bool PlatformSocket_PeerAddress(PlatformSocket s, PlatformAddress* out);
bool PlatformSocket_LocalAddress(PlatformSocket s, PlatformAddress* out);

// Readiness of many sockets at once.
enum : uint8_t { kPollRead = 1, kPollWrite = 2, kPollError = 4 };
struct PlatformPollEntry {
    PlatformSocket socket = kNoSocket;
    uint8_t want = 0;   // kPoll bits asked for
    uint8_t ready = 0;  // kPoll bits found (an error or hang-up counts as readable too)
};
// Waits at most ms (0: not at all, negative: without limit) until an entry
// is ready: the number of ready entries, or -1 with errno set.
int32_t PlatformSocket_Poll(PlatformPollEntry* entries, size_t count, int32_t ms);

// The address a host names, port 0: "localhost" as 127.0.0.1, numeric text
// as written, else the system's resolver (any family, all answers); of the
// answers the last IPv4 one (as mapped) wins over any IPv6 one, else the last
// IPv6 one. False when nothing resolves.
bool PlatformAddress_Resolve(const char* host, PlatformAddress* out);
// The address as text: a mapped IPv4 address as dotted decimal, any other as
// the system's IPv6 text with "%" and the scope id after a link-local one
// (fe80::/10). False, and an empty text, when it does not fit.
bool PlatformAddress_ToText(const PlatformAddress& a, char* out, size_t size);
// The IPv6 text with its port, "[text]:port" (a link-local one with
// "%scope" inside the brackets).
bool PlatformAddress_ToTextWithPort(const PlatformAddress& a, char* out, size_t size);
// An IPv4 address (host order) as mapped, with the port.
PlatformAddress PlatformAddress_IPv4(uint32_t address, uint16_t port);
// The all-nodes group ff02::1 on an interface, with the port.
PlatformAddress PlatformAddress_AllNodes(uint32_t interfaceIndex, uint16_t port);
bool PlatformAddress_IsMappedIPv4(const PlatformAddress& a);
bool PlatformAddress_IsLinkLocal(const PlatformAddress& a);

// The text of a socket errno, naming it ("Error (ECONNREFUSED): Connection
// refused.\n"); null for an errno outside the table.
const char* PlatformSocket_ErrorText(int32_t error);

// The indices of the interfaces that have a link-local IPv6 address, each
// once, ascending.
std::vector<uint32_t> PlatformSocket_LinkLocalInterfaces();
// A watch on the system's IPv6 address changes, read without waiting: true
// once it listens (also when it listened already).
bool PlatformSocket_WatchInterfaces();
// Whether a change was announced since the last call; drains the watch.
bool PlatformSocket_InterfacesChanged();
// The watch's own socket, readable once a change was announced (for a
// caller's poll); kNoSocket when there is no watch.
PlatformSocket PlatformSocket_InterfaceWatch();
void PlatformSocket_StopWatchingInterfaces();

// Tests: sockets made from now on are IPv4 ones, as on a system without
// IPv6 (false goes back to trying IPv6 first).
void PlatformSocket_SetIPv4Only(bool on);
