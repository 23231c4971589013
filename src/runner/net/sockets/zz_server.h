// A listening server (network_create_server, network_create_server_raw): its
// listening socket, the set of sockets it polls, and the clients it accepts.
// Each tick it accepts or refuses new clients, reads its clients, runs the
// login of non-raw servers, hands their messages to the game as data events
// and reports their connections and disconnections.
//
// Invariants:
// - The client count is the number of accepted clients still in the set; it
//   never exceeds the maximum: a client over it is sent "KV:BYE" and closed.
// - Every counted client holds a table entry with this server as owner; a
//   client whose accept or greeting failed gives both back at once.
// - A client that never logged in leaves without a disconnect event; one
//   that did (or a WebSocket client, which counts once accepted) leaves with
//   exactly one.
// Main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/socket/socket.h"

class zzSocket;

// The sockets a server polls: at most 1024, each with the readiness it asks
// for; poll() underneath, so any descriptor number works.
class SocketSet {
public:
    static constexpr int32_t kMaxMembers = 1024;
    enum : uint8_t { kRead = 1, kWrite = 2, kError = 4 };

    // False when the set is full.
    bool Add(zzSocket* socket, bool read, bool write, bool error);
    // The last member takes the removed one's place; false when absent.
    bool Remove(zzSocket* socket);
    // Polls every member, waiting at most ms (negative: without limit): the
    // number ready, or -1.
    int32_t Select(int32_t ms);
    // Whether member i was found ready for `which` by the last Select.
    bool IsSet(int32_t i, uint8_t which) const;
    int32_t Count() const { return int32_t(members_.size()); }
    zzSocket* Member(int32_t i) const { return members_[size_t(i)]; }

private:
    std::vector<zzSocket*> members_;
    std::vector<PlatformPollEntry> entries_;  // one per member, in step
};

class zzServer {
public:
    explicit zzServer(bool raw);
    ~zzServer();
    zzServer(const zzServer&) = delete;
    zzServer& operator=(const zzServer&) = delete;

    // 0, or negative when the listening socket cannot be made, bound or
    // listened on.
    int32_t Start(int32_t kind, int32_t port, int32_t maxClients, bool debugger);
    void SetId(int32_t id);
    // The tick's service.
    void Process();
    // One message of a client, by its state; false when the client was
    // dropped (and freed) by it.
    bool ProcessClientData(zzSocket* client, const uint8_t* data, uint32_t length, int32_t messageType);
    // Takes the client out of the set, lowering the count; false when it was
    // not a member.
    bool RemoveClient(zzSocket* client);
    // The listening socket, the set and the receive buffer go; the clients
    // are their table entries' to free.
    void Close();
    // Answers a WebSocket client's opening request; false when it was refused
    // (the client dropped and freed).
    bool WebSocketUpgrade(zzSocket* client, const uint8_t* data, uint32_t length);

    zzSocket* listening = nullptr;
    std::unique_ptr<SocketSet> set;
    std::vector<uint8_t> receive;
    int32_t id = -1;
    bool raw;
    int32_t kind = 0;
    int32_t maxClients = 1014;
    int32_t clientCount = 0;

private:
    void ProcessStreams();
    void ProcessDatagrams();
    void Accept();
    // Refuses a client: "KV:BYE" and closed.
    void Refuse(zzSocket* client);
};

// The most clients a server takes.
constexpr int32_t kServerClientLimit = 1014;
