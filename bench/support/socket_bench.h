// What the socket benchmarks share: the game's own server with one client
// socket logged in to it, a plain loopback TCP pair, idle client sockets of
// the table, and builtin calls by name. Data events are counted, not kept.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "call_builtin.h"
#include "runner/code/builtins.h"
#include "runner/core/refstring.h"
#include "runner/core/value_convert.h"
#include "runner/io/async_requests.h"
#include "runner/net/sockets/network_functions.h"
#include "runner/net/sockets/socket_table.h"
#include "runner/net/sockets/zz_server.h"
#include "runner/net/sockets/zz_socket.h"

namespace socket_bench {

inline int64_t g_delivered = 0;
inline void Count(int32_t) { ++g_delivered; }

inline int32_t Builtin(const char* name) { return Function_FindBuiltin(name); }
inline double Real(RValue v) { return RValue_ToReal(&v); }
inline RValue Number(double x) {
    RValue v{};
    v.real = x;
    return v;
}
inline RValue Text(const char* s) {
    RValue v{};
    RValue_NewStringRef(&v, s);
    return v;
}

// The network builtins registered, once; data events counted.
inline void Register() {
    static bool done = false;
    if (done) return;
    done = true;
    Function_FreeTable();
    InitNetworkingFunctions();
    AsyncEvent_SetDispatcher(Count);
}

// The game's own server with one client socket logged in to it.
struct Pair {
    int32_t server = -1;
    int32_t client = -1;
    Pair() {
        Register();
        server = int32_t(Real(Bench_CallBuiltin(Builtin("network_create_server"), {Number(0), Number(0), Number(4)})));
        client = int32_t(Real(Bench_CallBuiltin(Builtin("network_create_socket"), {Number(0)})));
        const int32_t port = g_SocketTable[server].server->listening->port;
        RValue host = Text("127.0.0.1");
        Bench_CallBuiltin(Builtin("network_connect"), {Number(client), host, Number(port)});
        RValue_Release(&host);
        for (int i = 0; i < 100; ++i) {
            Network_Tick();
            HandleHttpEvents();
        }
    }
};
inline Pair& Sockets() {
    static Pair pair;
    return pair;
}

// A plain loopback TCP connection, both ends.
struct RawPair {
    int a = -1, b = -1;
    RawPair() {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 4);
        socklen_t n = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &n);
        a = socket(AF_INET, SOCK_STREAM, 0);
        connect(a, reinterpret_cast<sockaddr*>(&address), sizeof address);
        b = accept(listener, nullptr, nullptr);
        close(listener);
        const int one = 1;
        setsockopt(a, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
};
inline RawPair& Raw() {
    static RawPair pair;
    return pair;
}

// Idle client sockets of the table, each connected to a plain listener,
// added until there are `count`.
struct Idle {
    int listener = -1;
    int port = 0;
    std::vector<int> accepted;
    std::vector<int32_t> sockets;
    Idle() {
        Register();
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 64);
        socklen_t n = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &n);
        port = ntohs(address.sin_port);
    }
    void Grow(size_t count) {
        RValue host = Text("127.0.0.1");
        while (sockets.size() < count) {
            const int32_t s = int32_t(Real(Bench_CallBuiltin(Builtin("network_create_socket"), {Number(0)})));
            Bench_CallBuiltin(Builtin("network_connect_raw"), {Number(s), host, Number(port)});
            accepted.push_back(accept(listener, nullptr, nullptr));
            sockets.push_back(s);
        }
        RValue_Release(&host);
    }
};
inline Idle& IdleSockets() {
    static Idle idle;
    return idle;
}


}  // namespace socket_bench
