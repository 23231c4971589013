// The remote debugger's link: its state, the framing of its requests and
// replies, their dispatch, the per-frame service, the event log and the
// console text kept for it, and the replies it is answered with.
//
// No debug server is ever opened (Debug_InitRemoteInterface opens none), so
// in a run Debug_Tick and every other service find nothing to do and
// Debug_IsActive is false. A server is an interface: the tests install an
// in-process one that hands their requests to ProcessDebugPacket and keeps
// the replies; no socket is opened anywhere.
//
// A peer is not trusted: a request shorter than its 20-byte header is
// dropped, every read of a request is bounded by its length, and the
// addresses a request names (structs, arrays) are read only when this
// connection was sent them in an earlier reply.
//
// Main thread only (or the debugger's service thread while a modal dialog
// blocks the main thread: then the main thread touches none of this).
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runner/core/value.h"

class IBuffer;

constexpr uint32_t kDebugSignature = 0xBE11C0DEu;
constexpr uint32_t kDebugRequestWord = 44;
constexpr int32_t kDebugHeaderBytes = 20;
constexpr int32_t kDebugEventLogMax = 4096;
constexpr int32_t kDebugEventTextMax = 511;
constexpr int32_t kDebugConsoleBytes = 32768;
constexpr size_t kDebugFrameRateSamples = 128;

// One debugger connection: its reply buffer and the object and array
// addresses it was sent (the only ones its requests may name).
class DebugClient {
public:
    DebugClient();
    virtual ~DebugClient();
    DebugClient(const DebugClient&) = delete;
    DebugClient& operator=(const DebugClient&) = delete;
    // The bytes of a reply, as they go out on the connection.
    virtual void Send(const uint8_t* bytes, uint32_t size) = 0;

    IBuffer* reply = nullptr;  // a grow buffer, rewound before each request
    // Structs sent (read again only while the collector still knows an
    // object there) and arrays sent, each held by a counted copy until the
    // connection goes, so that no address it may name is freed memory.
    std::unordered_set<uint64_t> sentAddresses;
    std::unordered_map<uint64_t, RValue> sentArrays;
};

// What holds the connections: served once a frame by Debug_Tick.
class DebugServer {
public:
    virtual ~DebugServer() = default;
    // Hands every complete request of every client to ProcessDebugPacket.
    virtual void Process() = 0;
};

// What the link reaches of the floors above it, installed by the runner's
// start-up (DebugLink_SetServices); a null call answers the empty form.
struct DebugLinkServices {
    // The UI layers' instance codes of the code information.
    void (*writeUILayers)(IBuffer* buffer, int32_t firstIndex, const char* (*nameAt)(int32_t place)) = nullptr;
    // A flex-panel node's struct form (undefined for no node).
    void (*flexNodeStruct)(int32_t id, struct RValue* out) = nullptr;
    // The frame pacing: the status request turns it off with its flags' bit 1,
    // a disconnection on again.
    void (*setFramePacing)(bool on) = nullptr;
    int32_t osType = 0;  // os_type, for the code information
};
void DebugLink_SetServices(const DebugLinkServices& services);

// The start-up step: opens nothing.
void Debug_InitRemoteInterface();
// Tests: the server Debug_Tick serves (null: none, as in every run).
void Debug_SetServer(DebugServer* server);

// Unasserted: the hook Debug_IsActive of every floor.
bool Debug_IsConnected();
void Debug_SetConnected(bool connected);
// Paused by the debugger: the frame loop runs no frame body. Unasserted.
bool Debug_IsPaused();
void Debug_ResetBreakState(bool paused);

// Dispatches one request of `length` bytes from the client.
void ProcessDebugPacket(DebugClient* client, const uint8_t* request, int32_t length);
// An error's report while a debugger is connected: instead of its dialog,
// the text becomes the pending error the next state reply carries and the
// game waits in the debugger's pause loop until it resumes.
void Debug_BreakOnError(const char* text);
// A restart asked by the debugger keeps the breakpoints out of the code until
// its first room starts, which ends the suspension here.
void Debug_EndBreakpointSuspension();
// The per-frame service: nothing without a server.
void Debug_Tick();
// The frame loop's rates before each service: `fps` (frames of the last
// second) for the status reply, `fps_real` queued there while running.
void Debug_SetFrameRates(int32_t fps, float fpsReal);
// The microsecond clock's time of the last service (0 before any).
int64_t Debug_LastServiceTime();

// The event log: at most 4096 entries of at most 511 characters; an event
// past that is dropped and marks the overflow.
void Debug_QueueEvent(int32_t category, const char* text);
struct DebugEvent {
    int32_t category;
    std::string text;
};
const std::vector<DebugEvent>& Debug_Events();
bool Debug_EventsOverflowed();
// Console output kept for the debugger: 32 KiB, a text that does not fit
// dropped whole.
void Debug_ConsoleAppend(const char* text);
const std::string& Debug_ConsoleText();

// Heap bytes in use (the C heap's, less the memory manager's free pool
// bytes), those pool bytes, and the largest in-use figure yet. Unasserted.
void Debug_MemoryFigures(uint64_t* inUse, uint64_t* pooled, uint64_t* peak);

// The instance the user picked in the paused game (-1: none).
int32_t Debug_PickedInstance();
void Debug_SetPickedInstance(int32_t id);
// Set by the quit command; acted on by Debug_Tick once disconnected.
bool Debug_QuitRequested();

// The hooks of the floors below (base/debug_hooks.h) for the event log and
// the connection.
void DebugLink_Install();
// Back to the state at start, the log and console emptied.
void DebugLink_Reset();
