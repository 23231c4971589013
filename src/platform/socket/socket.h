// TCP client connections. Nothing here waits on the network: a connection is
// non-blocking from the moment it is started, so a caller on the frame's
// thread polls it (write, read) once a frame and is never held up by a peer.
//
// Addresses are numeric (an IPv4 or IPv6 address text); no name is looked up.
// Error numbers are the system's errno values. Any thread, one thread per
// connection at a time.
#pragma once
#include <cstddef>
#include <cstdint>

struct PlatformTcpSocket;

// Starts a connection to address:port. Null when it could not even be
// started (an address that is not numeric, a port outside 1-65535, a refusal
// the system knew at once), with the reason in *error. A connection still
// being made reads and writes nothing until it is made; one that fails
// reports the failure from its next read or write.
PlatformTcpSocket* PlatformTcp_Connect(const char* address, int32_t port, int32_t* error);

// Writes what the system takes now: the byte count, which may be less than
// size (0 while the connection is being made or the system's send buffer is
// full), or -1 when the connection failed or was lost (*error says why). Never
// raises SIGPIPE.
int64_t PlatformTcp_Write(PlatformTcpSocket* socket, const void* data, size_t size, int32_t* error);

// Reads what has arrived, at most size bytes: the byte count, 0 when nothing
// is waiting, or -1 when the peer has closed the connection (*error 0) or it
// failed (*error the reason).
int64_t PlatformTcp_Read(PlatformTcpSocket* socket, void* buffer, size_t size, int32_t* error);

// Closes the connection and frees it; null is ignored.
void PlatformTcp_Close(PlatformTcpSocket* socket);
