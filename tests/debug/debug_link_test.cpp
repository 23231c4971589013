// The remote debugger's link through an in-process server: requests built
// as the debugger frames them, handed to ProcessDebugPacket, the replies
// read back field by field. No socket is opened.
#include "runner/debug/debug_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runner/base/debug_hooks.h"
#include "runner/code/breakpoints.h"
#include "runner/code/code.h"
#include "runner/vm/vm.h"
#include "runner/code/error.h"
#include "runner/core/gc.h"
#include "runner/code/profiler.h"
#include "runner/core/buffer.h"
#include "runner/core/object.h"
#include "runner/core/variables.h"
#include "runner/io/buffer_table.h"
#include "runner/io/ds_functions.h"
#include "runner/io/ds_grid.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_list.h"
#include "runner/io/ds_map.h"
#include "runner/debug/debug_code_info.h"
#include "runner/world/event.h"
#include "runner/world/event_key.h"
#include "runner/world/object.h"
#include "runner/room/room_change_code.h"
#include "support/fake_clock.h"
#include "support/runtime_state.h"
#include "support/values.h"
#include "world/world_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A request: {signature, 44, total length, command, parameter} and the
// rest of the payload (the parameter is the payload's first word).
struct Frame {
    Bytes b;
    explicit Frame(uint32_t command) {
        U32(kDebugSignature).U32(kDebugRequestWord).U32(0).U32(command);
    }
    Frame& U32(uint32_t v) { return Raw(&v, 4); }
    Frame& U64(uint64_t v) { return Raw(&v, 8); }
    Frame& Raw(const void* p, size_t n) {
        const auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
        return *this;
    }
    // The total length patched; a parameter word 0 when nothing follows the command.
    Bytes Done() {
        if (b.size() < 20) U32(0);
        const uint32_t n = static_cast<uint32_t>(b.size());
        std::memcpy(b.data() + 8, &n, 4);
        return b;
    }
};

struct Reader {
    const Bytes& b;
    size_t at = 0;
    template <typename T>
    T Get() {
        T v{};
        EXPECT_LE(at + sizeof v, b.size()) << "read past the reply";
        if (at + sizeof v <= b.size()) std::memcpy(&v, b.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
    uint32_t U32() { return Get<uint32_t>(); }
    std::string String() {
        const uint32_t n = U32();
        std::string s(reinterpret_cast<const char*>(b.data() + at), n ? n - 1 : 0);
        at += n;
        return s;
    }
    bool AtEnd() const { return at == b.size(); }
};

class TestClient : public DebugClient {
public:
    void Send(const uint8_t* bytes, uint32_t size) override { replies.emplace_back(bytes, bytes + size); }
    std::vector<Bytes> replies;
    // Sends one request; its reply, or an empty one when none came.
    Bytes Ask(const Bytes& request) {
        const size_t before = replies.size();
        ProcessDebugPacket(this, request.data(), static_cast<int32_t>(request.size()));
        return replies.size() > before ? replies.back() : Bytes{};
    }
};

// The in-process server: hands what was queued to ProcessDebugPacket.
class TestServer : public DebugServer {
public:
    explicit TestServer(TestClient* c) : client(c) {}
    void Process() override {
        for (const Bytes& r : queued) ProcessDebugPacket(client, r.data(), static_cast<int32_t>(r.size()));
        queued.clear();
        ++served;
    }
    TestClient* client;
    std::vector<Bytes> queued;
    int served = 0;
};

constexpr double kSeven = 7.5;

class DebugLinkTest : public ::testing::Test {
public:
    void SetUp() override {
        RuntimeState_Reset();
        DebugLink_Reset();
    }
    void TearDown() override {
        DebugLink_Reset();
        DebugHooks_Install({});
        RuntimeState_Reset();
    }
    // The reply header: signature, the length (the bytes sent), the command.
    static void Header(Reader* r, uint32_t command) {
        EXPECT_EQ(r->U32(), kDebugSignature);
        EXPECT_EQ(r->U32(), r->b.size());
        EXPECT_EQ(r->U32(), command);
    }
};

TEST_F(DebugLinkTest, NoServerNoServiceAndFramesThatAreDropped) {
    Debug_Tick();
    EXPECT_EQ(Debug_LastServiceTime(), 0);
    EXPECT_FALSE(Debug_IsActive());
    TestClient client;
    // A batch of none: exactly {signature, 16, 19, 0}.
    const Bytes batch = client.Ask(Frame(19).U32(0).Done());
    const uint32_t expected[] = {kDebugSignature, 16, 19, 0};
    ASSERT_EQ(batch.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(batch.data(), expected, sizeof expected), 0);
    // Unknown commands answer nothing, at the top level and in a batch.
    for (uint32_t command : {0u, 5u, 22u, 99u}) EXPECT_TRUE(client.Ask(Frame(command).Done()).empty()) << command;
    Reader inner{client.Ask(Frame(19).U32(2).U32(3).U32(15).Done())};
    Header(&inner, 19);
    EXPECT_EQ(inner.U32(), 2u);
    EXPECT_EQ(inner.U32(), 3u);  // echoed, nothing after it
    EXPECT_EQ(inner.U32(), 15u);
    EXPECT_EQ(static_cast<int32_t>(inner.U32()), -1);  // the picked instance
    EXPECT_TRUE(inner.AtEnd());
    // Frames shorter than their header are dropped; a count that runs past the
    // request's end reads nothing past it.
    Bytes shortFrame = Frame(19).Done();
    for (size_t n : {0, 4, 12, 16, 19}) {
        EXPECT_TRUE(client.Ask(Bytes(shortFrame.begin(), shortFrame.begin() + static_cast<long>(n))).empty()) << n;
    }
    Reader truncated{client.Ask(Frame(19).U32(1000).U32(16).Done())};
    Header(&truncated, 19);
    EXPECT_EQ(truncated.U32(), 1000u);
    EXPECT_EQ(truncated.U32(), 16u);
}

TEST_F(DebugLinkTest, EventLogAndConsoleText) {
    DebugLink_Install();
    for (int i = 0; i < kDebugEventLogMax; ++i) Debug_LogEvent(DEBUG_EVENT_GAME, "event %d", i);
    EXPECT_FALSE(Debug_EventsOverflowed());
    Debug_LogEvent(DEBUG_EVENT_GAME, "one too many");
    EXPECT_EQ(Debug_Events().size(), 4096u);
    EXPECT_TRUE(Debug_EventsOverflowed());
    EXPECT_EQ(Debug_Events().back().text, "event 4095");
    DebugLink_Reset();
    Debug_LogEvent(DEBUG_EVENT_OUTPUT, "%s", std::string(600, 'e').c_str());
    ASSERT_EQ(Debug_Events().size(), 1u);
    EXPECT_EQ(Debug_Events()[0].text, std::string(511, 'e'));
    // The console text: a text that would pass 32766 bytes is dropped whole.
    Debug_ConsoleAppend(std::string(32760, 'c').c_str());
    Debug_ConsoleAppend("123456");
    EXPECT_EQ(Debug_ConsoleText().size(), 32766u);
    Debug_ConsoleAppend("x");
    EXPECT_EQ(Debug_ConsoleText().size(), 32766u);
}

TEST_F(DebugLinkTest, StatusReplyThroughTheServer) {
    DebugLink_Install();
    Profiler_Init(nullptr, 0, "game", 6);
    TestClient client;
    TestServer server(&client);
    Debug_SetServer(&server);
    Debug_LogEvent(DEBUG_EVENT_GAME, "Room switch from %s to %s", "a", "b");
    Debug_ConsoleAppend("line\n");
    static bool pacing;
    pacing = true;
    DebugLinkServices services;
    services.setFramePacing = [](bool on) { pacing = on; };
    DebugLink_SetServices(services);
    server.queued.push_back(Frame(1).U32(77).U32(1 | 2).Done());
    Debug_Tick();
    EXPECT_FALSE(pacing);  // bit 1: the frames unpaced
    EXPECT_EQ(server.served, 1);
    EXPECT_NE(Debug_LastServiceTime(), 0);
    ASSERT_EQ(client.replies.size(), 1u);
    Reader r{client.replies[0]};
    Header(&r, 1);
    EXPECT_EQ(r.U32(), 0u);   // not paused
    EXPECT_EQ(r.U32(), 77u);  // the echo word
    EXPECT_EQ(r.U32(), 0u);   // no frame-rate samples
    r.U32();  // fps
    // The heap's figures (a sanitizer's heap reads as empty): never above the peak.
    const uint32_t inUse = r.U32();
    r.Get<uint64_t>();
    uint64_t now = 0, pooled = 0, peak = 0;
    Debug_MemoryFigures(&now, &pooled, &peak);
    EXPECT_GE(peak, now);
    EXPECT_GE(peak, inUse);
    EXPECT_EQ(r.Get<uint16_t>(), 1);
    EXPECT_EQ(r.Get<uint16_t>(), DEBUG_EVENT_GAME);
    EXPECT_EQ(r.String(), "Room switch from a to b");
    EXPECT_EQ(r.String(), "line\n");
    EXPECT_EQ(r.U32(), 0u);  // the profiler's block: no frame yet
    EXPECT_TRUE(r.AtEnd());
    // Flag bit 0 enabled the profiler: the next frame is profiled.
    Profiler_BeginFrame();
    EXPECT_TRUE(g_ProfilerActive.load());
    Profiler_EndFrame();
    // The log and the console text went with the reply.
    EXPECT_TRUE(Debug_Events().empty());
    EXPECT_TRUE(Debug_ConsoleText().empty());
    // Pause and resume answer nothing.
    EXPECT_TRUE(client.Ask(Frame(3).Done()).empty());
    EXPECT_TRUE(Debug_IsPaused());
    EXPECT_FALSE(g_ProfilerActive.load());
    EXPECT_TRUE(client.Ask(Frame(4).Done()).empty());
    EXPECT_FALSE(Debug_IsPaused());
    // Quit: the server goes at the next service once no debugger is connected.
    EXPECT_TRUE(client.Ask(Frame(20).Done()).empty());
    EXPECT_TRUE(Debug_QuitRequested());
    Debug_SetConnected(true);
    Debug_SetConnected(false);
    EXPECT_TRUE(pacing);  // a disconnection paces them again
    DebugLink_SetServices({});
    Debug_Tick();
    EXPECT_FALSE(Debug_QuitRequested());
    const int served = server.served;
    Debug_Tick();
    EXPECT_EQ(server.served, served);
    Profiler_Free();
}

TEST_F(DebugLinkTest, BufferWindows) {
    TestClient client;
    const int32_t big = Buffer_Create(3000, BUFFER_FIXED, 1);
    const int32_t empty = Buffer_Create(0, BUFFER_GROW, 1);
    Buffer_Get(big)->data[2048] = 0xAB;
    Reader r{client.Ask(Frame(16).U32(3).U32(static_cast<uint32_t>(big)).U32(5).U32(static_cast<uint32_t>(empty)).U32(0)
                         .U32(999).U32(0).Done())};
    Header(&r, 16);
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(big));
    EXPECT_EQ(r.U32(), 3000u);
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(BUFFER_FIXED));
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 2048u);  // past the end: the last whole KiB
    EXPECT_EQ(r.U32(), 952u);
    EXPECT_EQ(r.Get<uint8_t>(), 0xAB);
    r.at += 951;
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(empty));
    r.U32(), r.U32(), r.U32(), r.U32();
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 999u);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_TRUE(r.AtEnd());
    // The request's own buffer takes the next free slot: never shown.
    const int32_t next = Buffer_AllocSlot();
    Buffer_Free(next);
    Reader own{client.Ask(Frame(16).U32(1).U32(static_cast<uint32_t>(next)).U32(0).Done())};
    Header(&own, 16);
    own.U32();
    own.U32();
    EXPECT_EQ(own.U32(), 0xFFFFFFFFu);
    Buffer_Free(big);
    Buffer_Free(empty);
}

TEST_F(DebugLinkTest, ContainerDumpsAndTheAddressesAPeerMayName) {
    TestClient client;
    const int32_t list = DsList_CreateIndex();
    DsMutex_Lock();
    CDS_List* l = static_cast<CDS_List*>(Ds_Table(DS_KIND_LIST)->slots[list]);
    DsMutex_Unlock();
    HeldValue inner = NewStructValue();
    inner.obj->AddReal(Variable_FindOrAddId("hp"), 3);
    l->Add(&inner);
    for (int i = 1; i < 51; ++i) {
        const RValue v = Real(i);
        l->Add(&v);
    }
    // A peek of 51 elements sends the length and none; from 0, 50 of them;
    // from 60, none.
    Reader peek{client.Ask(Frame(13).U32(3).U32(0).U32(static_cast<uint32_t>(list)).U32(0xFFFFFFFF)
                            .U32(0).U32(static_cast<uint32_t>(list)).U32(0).U32(0).U32(static_cast<uint32_t>(list))
                            .U32(60).Done())};
    Header(&peek, 13);
    EXPECT_EQ(peek.U32(), 3u);
    EXPECT_EQ(peek.U32(), 0u);
    EXPECT_EQ(peek.U32(), static_cast<uint32_t>(list));
    EXPECT_EQ(peek.U32(), 0u);   // a negative start is sent as 0
    EXPECT_EQ(peek.U32(), 51u);  // total
    EXPECT_EQ(peek.U32(), 0u);   // count
    peek.U32(), peek.U32(), peek.U32();
    EXPECT_EQ(peek.U32(), 51u);
    EXPECT_EQ(peek.U32(), 50u);
    EXPECT_EQ(peek.U32(), static_cast<uint32_t>(KIND_OBJECT));
    const uint64_t address = peek.Get<uint64_t>();
    EXPECT_EQ(address, reinterpret_cast<uint64_t>(inner.obj));
    peek.U32();  // its kind number
    for (int i = 1; i < 50; ++i) {
        EXPECT_EQ(peek.U32(), static_cast<uint32_t>(KIND_REAL));
        EXPECT_EQ(peek.Get<double>(), i);
    }
    peek.U32(), peek.U32(), peek.U32();
    EXPECT_EQ(peek.U32(), 51u);
    EXPECT_EQ(peek.U32(), 0u);
    EXPECT_TRUE(peek.AtEnd());

    // The struct it was sent can be read; another, never sent, cannot.
    HeldValue other = NewStructValue();
    Reader structs{client.Ask(Frame(8).U32(3).U64(address).U64(reinterpret_cast<uint64_t>(other.obj)).U64(0).Done())};
    Header(&structs, 8);
    EXPECT_EQ(structs.U32(), 3u);
    EXPECT_EQ(structs.Get<uint64_t>(), address);
    EXPECT_EQ(structs.U32(), 1u);
    EXPECT_EQ(structs.U32(), 1u);
    EXPECT_EQ(structs.String(), "hp");
    EXPECT_EQ(structs.U32(), static_cast<uint32_t>(KIND_REAL));
    EXPECT_EQ(structs.Get<double>(), 3);
    EXPECT_EQ(structs.Get<uint64_t>(), reinterpret_cast<uint64_t>(other.obj));
    EXPECT_EQ(structs.U32(), 0u);
    EXPECT_EQ(structs.Get<uint64_t>(), 0u);
    EXPECT_EQ(structs.U32(), 0u);
    EXPECT_TRUE(structs.AtEnd());
    // Arrays likewise: an address never sent has no elements.
    HeldValue array = StrArray({"a", "b"});
    Reader arrays{client.Ask(Frame(12).U32(1).U64(reinterpret_cast<uint64_t>(array.arr)).U32(0).Done())};
    Header(&arrays, 12);
    arrays.U32();
    arrays.Get<uint64_t>();
    EXPECT_EQ(arrays.U32(), 0u);
    arrays.U32();
    EXPECT_EQ(arrays.U32(), 0u);
    EXPECT_TRUE(arrays.AtEnd());
    // Another connection was sent nothing.
    TestClient second;
    Reader fresh{second.Ask(Frame(8).U32(1).U64(address).Done())};
    Header(&fresh, 8);
    fresh.U32();
    fresh.Get<uint64_t>();
    EXPECT_EQ(fresh.U32(), 0u);

    // Grids: 20 x 20 whole in a peek, 20 x 21 not; a column past the width is none.
    const int32_t square = DsGrid_CreateIndex(20, 20), tall = DsGrid_CreateIndex(20, 21);
    Reader grids{client.Ask(Frame(13).U32(3).U32(5).U32(static_cast<uint32_t>(square)).U32(0xFFFFFFFF).U32(5)
                             .U32(static_cast<uint32_t>(tall)).U32(0xFFFFFFFF).U32(5)
                             .U32(static_cast<uint32_t>(square)).U32(25).Done())};
    Header(&grids, 13);
    grids.U32();
    grids.U32(), grids.U32(), grids.U32();
    EXPECT_EQ(grids.U32(), 20u);
    EXPECT_EQ(grids.U32(), 20u);
    EXPECT_EQ(grids.U32(), 20u);
    for (int c = 0; c < 400; ++c) {
        grids.U32();
        grids.Get<double>();
    }
    grids.U32(), grids.U32(), grids.U32();
    EXPECT_EQ(grids.U32(), 20u);
    EXPECT_EQ(grids.U32(), 21u);
    EXPECT_EQ(grids.U32(), 0u);
    grids.U32(), grids.U32(), grids.U32();
    EXPECT_EQ(grids.U32(), 20u);
    EXPECT_EQ(grids.U32(), 20u);
    EXPECT_EQ(grids.U32(), 0u);
    EXPECT_TRUE(grids.AtEnd());
    // A container that does not exist.
    Reader none{client.Ask(Frame(13).U32(1).U32(0).U32(12345).U32(0).Done())};
    Header(&none, 13);
    none.U32(), none.U32(), none.U32(), none.U32();
    EXPECT_EQ(none.U32(), 0xFFFFFFFFu);
    EXPECT_TRUE(none.AtEnd());
}

// Serves from the thread it is called on, counting the rounds.
class CountingServer : public DebugServer {
public:
    void Process() override {
        if (std::this_thread::get_id() != main) offMain.fetch_add(1);
    }
    std::thread::id main = std::this_thread::get_id();
    std::atomic<int> offMain{0};
};

TEST_F(DebugLinkTest, AThreadServesWhileADialogBlocks) {
    DebugLink_Install();
    Profiler_Init(nullptr, 0, "game", 6);
    Profiler_SetEnabled(true);
    CountingServer server;
    Debug_SetServer(&server);
    {
        // No debugger: a dialog starts no thread.
        const DebugServedWhileBlocked dialog;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    EXPECT_EQ(server.offMain.load(), 0);
    Debug_SetConnected(true);
    EXPECT_TRUE(Debug_IsActive());
    {
        const DebugServedWhileBlocked dialog;
        // The profiler stops while the main thread is blocked.
        Profiler_BeginFrame();
        EXPECT_FALSE(g_ProfilerActive.load());
        for (int i = 0; i < 500 && server.offMain.load() < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(server.offMain.load(), 3);
    // Stopped: it serves no more, and the profiler runs again.
    const int rounds = server.offMain.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(server.offMain.load(), rounds);
    Profiler_BeginFrame();
    EXPECT_TRUE(g_ProfilerActive.load());
    Profiler_EndFrame();
    Debug_SetConnected(false);
    Debug_SetServer(nullptr);
    Profiler_Free();
}

// Breakpoints only at instruction starts of loaded code, the break word in
// place between services, the code as it was while requests are served.
TEST_F(DebugLinkTest, BreakpointsOnlyAtInstructionStarts) {
    uint8_t bytes[20] = {};
    const uint32_t words[] = {0xC0000000, 0, 0, 0x07520000, 0x9D020000};  // push.d 0, conv.i.v, exit.i
    std::memcpy(bytes, words, sizeof words);
    auto* code = new CCode(123456, 0);
    code->bytecode = new VMBuffer;
    code->bytecode->code = bytes;
    code->bytecode->size = sizeof bytes;
    const uint64_t base = reinterpret_cast<uint64_t>(bytes);
    auto word = [&](int at) {
        uint32_t w;
        std::memcpy(&w, bytes + at, 4);
        return w;
    };
    TestClient client;
    struct Peek : DebugServer {
        std::function<void()> during;
        void Process() override { during(); }
    } server;
    uint32_t seen = 0;
    server.during = [&] { seen = word(12); };
    Debug_SetServer(&server);
    auto breakpoints = [&](std::initializer_list<std::pair<uint64_t, uint32_t>> entries) {
        Frame f(9);
        f.U32(static_cast<uint32_t>(entries.size()));
        for (const auto& [address, set] : entries) f.U64(address).U32(set).U32(2).Raw("ab", 2);
        EXPECT_TRUE(client.Ask(f.Done()).empty());
    };
    // Inside push.d's operand, past the end, outside any code: refused.
    breakpoints({{base + 4, 1}, {base + 8, 1}, {base + 20, 1}, {reinterpret_cast<uint64_t>(&seen), 1}});
    EXPECT_EQ(Breakpoint_Count(), 0);
    breakpoints({{base + 12, 1}, {base + 16, 1}, {base + 12, 1}});
    EXPECT_EQ(Breakpoint_Count(), 2);
    EXPECT_EQ(word(12), 0x07520000u);  // applied at the next service
    Debug_Tick();
    EXPECT_EQ(seen, 0x07520000u);
    EXPECT_EQ(word(12), kBreakInstruction);
    EXPECT_EQ(word(16), kBreakInstruction);
    Debug_Tick();
    EXPECT_EQ(seen, 0x07520000u);
    // Cleared: the word is back at once.
    breakpoints({{base + 16, 0}});
    EXPECT_EQ(word(16), 0x9D020000u);
    EXPECT_EQ(Breakpoint_Count(), 1);
    // A disconnection forgets them all.
    Debug_SetConnected(false);
    EXPECT_EQ(word(12), 0x07520000u);
    EXPECT_EQ(Breakpoint_Count(), 0);
    // A restart: asked while paused it resumes; the breakpoints stay out of
    // the code until the restarted game's room starts.
    breakpoints({{base + 12, 1}});
    Debug_Tick();
    EXPECT_EQ(word(12), kBreakInstruction);
    client.Ask(Frame(3).Done());
    EXPECT_TRUE(client.Ask(Frame(14).Done()).empty());
    EXPECT_EQ(RoomChangeCode, kRoomChange_Restart);
    EXPECT_FALSE(Debug_IsPaused());
    EXPECT_EQ(word(12), 0x07520000u);
    Debug_Tick();
    EXPECT_EQ(word(12), 0x07520000u);
    Debug_EndBreakpointSuspension();
    EXPECT_EQ(word(12), kBreakInstruction);
    RoomChangeCode = kRoomChange_None;
    Debug_SetConnected(false);
    // A truncated entry sets nothing.
    Frame cut(9);
    cut.U32(1).U64(base).U32(1).U32(100).Raw("x", 1);
    client.Ask(cut.Done());
    EXPECT_EQ(Breakpoint_Count(), 0);
    Debug_SetServer(nullptr);
    delete code;
}

TEST_F(DebugLinkTest, SideFileReplyWithoutASideFile) {
    TestClient client;
    const Bytes reply = client.Ask(Frame(21).Done());
    const uint32_t expected[] = {kDebugSignature, 12, 0};
    ASSERT_EQ(reply.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(reply.data(), expected, sizeof expected), 0);
}

// The instance dump, the state reply and the element setters, in a room.
class DebugLinkWorldTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        DebugLink_Reset();
        AddObject(0, -1, "ctl");
    }
    void TearDown() override {
        DebugLink_Reset();
        WorldTest::TearDown();
    }
};

TEST_F(DebugLinkWorldTest, InstanceDumpStateAndSetters) {
    TestClient client;
    CInstance* i = Make(0, 10, 20);
    i->AddReal(Variable_FindOrAddId("hp"), 5);
    Reader r{client.Ask(Frame(7).U32(3).U32(static_cast<uint32_t>(i->id)).U32(0xFFFFFFFF).U32(99999).Done())};
    DebugLinkTest::Header(&r, 7);
    EXPECT_EQ(r.U32(), 3u);
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(i->id));
    ASSERT_EQ(r.U32(), 1u);
    const size_t fields = r.at;
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(i->id));  // 1
    EXPECT_EQ(r.U32(), 0u);                             // 2 object_index
    EXPECT_EQ(r.Get<float>(), 10.0f);                   // 3 x
    EXPECT_EQ(r.Get<float>(), 20.0f);                   // 4 y
    // 35 path_index without path state, 39 path_scale.
    r.at = fields + 34 * 4;
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    r.at = fields + 38 * 4;
    EXPECT_EQ(r.Get<float>(), 1.0f);
    // 57 to 74: zeros without a physics body.
    r.at = fields + 56 * 4;
    for (int f = 57; f <= 74; ++f) EXPECT_EQ(r.U32(), 0u) << f;
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);  // 75 timeline_index
    r.U32();                          // 76 timeline_running
    EXPECT_EQ(r.Get<float>(), -1.0f);  // 77 timeline_speed
    EXPECT_EQ(r.Get<float>(), -1.0f);  // 78 timeline_position
    r.U32();                           // 79
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(KIND_REAL));  // 80 layer
    r.Get<double>();
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(KIND_UNDEFINED));  // 81 sequence_instance
    EXPECT_EQ(r.U32(), 0u);                                     // 82
    EXPECT_EQ(r.U32(), 0u);                                     // 83 collision_space
    EXPECT_EQ(r.U32(), 1u);                                     // 84: its one variable
    EXPECT_EQ(static_cast<int32_t>(r.U32()), -1);
    EXPECT_EQ(r.String(), "hp");
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(KIND_REAL));
    EXPECT_EQ(r.Get<double>(), 5.0);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 99999u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_TRUE(r.AtEnd());

    // Running: globals, the six container counts, the room's instances.
    Reader running{client.Ask(Frame(11).U32(9).Done())};
    DebugLinkTest::Header(&running, 11);
    EXPECT_EQ(running.U32(), 0u);
    const uint32_t globals = running.U32();
    for (uint32_t g = 0; g < globals; ++g) {
        running.U32();
        running.String();
        const uint32_t kind = running.U32();
        ASSERT_EQ(kind, static_cast<uint32_t>(KIND_REAL)) << "a test global";
        running.Get<double>();
    }
    for (int k = 0; k < 6; ++k) running.U32();
    EXPECT_EQ(running.U32(), 1u);
    EXPECT_EQ(running.U32(), static_cast<uint32_t>(i->id));
    EXPECT_EQ(running.U32(), 0u);
    EXPECT_TRUE(running.AtEnd());
    // Paused: the memory figures, no bytecode frame, and the rest.
    client.Ask(Frame(3).Done());
    Reader paused{client.Ask(Frame(11).U32(1).Done())};
    DebugLinkTest::Header(&paused, 11);
    EXPECT_EQ(paused.U32(), 1u);
    paused.U32();
    paused.Get<uint64_t>();
    EXPECT_EQ(paused.Get<uint64_t>(), ~uint64_t(0));
    EXPECT_EQ(paused.U32(), 0u);      // globals not asked for
    EXPECT_EQ(paused.String(), "");  // console text
    for (int k = 0; k < 6; ++k) paused.U32();
    EXPECT_EQ(paused.U32(), 1u);
    paused.U32(), paused.U32();
    EXPECT_EQ(paused.U32(), 0u);
    EXPECT_EQ(paused.U32(), 0u);
    EXPECT_EQ(paused.U32(), 0u);
    EXPECT_EQ(paused.String(), "");
    EXPECT_TRUE(paused.AtEnd());
    client.Ask(Frame(4).Done());

    // Setters: a list element to a string, a grid cell to a number; outside either, 0.
    const int32_t list = DsList_CreateIndex();
    DsMutex_Lock();
    CDS_List* l = static_cast<CDS_List*>(Ds_Table(DS_KIND_LIST)->slots[list]);
    DsMutex_Unlock();
    const RValue zero = Real(0);
    l->Add(&zero);
    const int32_t grid = DsGrid_CreateIndex(2, 2);
    auto set = [&](uint32_t kind, int32_t index, int32_t x, int32_t y, bool text) {
        Frame f(17);
        f.U32(kind).U32(static_cast<uint32_t>(index)).U32(static_cast<uint32_t>(x)).U32(static_cast<uint32_t>(y));
        if (text) f.U32(1).U32(4).Raw("abc", 4);
        else f.U32(0).Raw(&kSeven, 8);
        Reader reply{client.Ask(f.Done())};
        DebugLinkTest::Header(&reply, 17);
        return reply.U32();
    };
    EXPECT_EQ(set(0, list, 0, 0, true), 1u);
    EXPECT_STREQ(RefString_Text(l->At(0)->str), "abc");
    EXPECT_EQ(set(0, list, 1, 0, true), 0u);
    EXPECT_EQ(set(5, grid, 1, 1, false), 1u);
    EXPECT_EQ(DsGrid_At(grid)->Cell(1, 1)->real, 7.5);
    EXPECT_EQ(set(5, grid, 2, 0, false), 0u);
    EXPECT_EQ(set(5, 777, 0, 0, false), 0u);
    EXPECT_EQ(set(3, grid, 0, 0, false), 0u);
    // A string longer than the request.
    Frame cut(17);
    cut.U32(0).U32(static_cast<uint32_t>(list)).U32(0).U32(0).U32(1).U32(1000).Raw("ab", 2);
    Reader refused{client.Ask(cut.Done())};
    DebugLinkTest::Header(&refused, 17);
    EXPECT_EQ(refused.U32(), 0u);
}


// Maps, stacks, queues and priority queues: three elements read from start 1
// in each kind's order (a map's iteration order, a stack from its top, a
// queue from its head), then the same element set through command 17.
TEST_F(DebugLinkTest, EveryContainerKindDumpedAndSet) {
    TestClient client;
    const RValue one = Real(1), two = Real(2), three = Real(3);
    auto* map = new CDS_Map();
    for (const RValue* v : {&one, &two, &three}) map->Add(v, v);
    const int32_t mapIndex = DsMap_ReserveId(map);
    auto* stack = new CDS_Stack();
    for (const RValue* v : {&one, &two, &three}) stack->Push(v);
    const int32_t stackIndex = DsStack_ReserveId(stack);
    auto* queue = new CDS_Queue();
    const RValue zero = Real(0);
    queue->Enqueue(&zero);
    RValue_Release(queue->Dequeue());  // the head no longer at the block's start
    for (const RValue* v : {&one, &two, &three}) queue->Enqueue(v);
    const int32_t queueIndex = DsQueue_ReserveId(queue);
    auto* priority = new CDS_Priority();
    for (const RValue* v : {&one, &two, &three}) {
        const RValue p = Real(v->real * 10);
        priority->Add(v, &p);
    }
    const int32_t priorityIndex = DsPriority_ReserveId(priority);
    std::vector<double> mapOrder;
    map->ForEach([&](const DsMapEntry& e) { mapOrder.push_back(e.key.real); });
    struct Case {
        uint32_t kind;
        int32_t index;
        std::vector<double> fromOne;  // the elements from start 1
        bool keys = false, priorities = false;
    };
    const Case cases[] = {
        {1, mapIndex, {mapOrder[1], mapOrder[2]}, true},
        {2, stackIndex, {2, 1}},
        {3, queueIndex, {2, 3}},
        {4, priorityIndex, {2, 3}, false, true},
    };
    for (const Case& c : cases) {
        Reader r{client.Ask(Frame(13).U32(2).U32(c.kind).U32(static_cast<uint32_t>(c.index)).U32(1).U32(c.kind)
                                .U32(static_cast<uint32_t>(c.index)).U32(12).Done())};
        Header(&r, 13);
        EXPECT_EQ(r.U32(), 2u);
        EXPECT_EQ(r.U32(), c.kind);
        r.U32();
        EXPECT_EQ(r.U32(), 1u);
        EXPECT_EQ(r.U32(), 3u) << c.kind;  // total
        ASSERT_EQ(r.U32(), 2u) << c.kind;  // count
        for (double expected : c.fromOne) {
            if (c.keys) {
                EXPECT_EQ(r.U32(), static_cast<uint32_t>(KIND_REAL));
                EXPECT_EQ(r.Get<double>(), expected) << "key";
            }
            EXPECT_EQ(r.U32(), static_cast<uint32_t>(KIND_REAL));
            EXPECT_EQ(r.Get<double>(), expected) << c.kind;
            if (c.priorities) {
                EXPECT_EQ(r.Get<double>(), expected * 10);
            }
        }
        // From 12 of 3: the total and nothing.
        r.U32(), r.U32(), r.U32();
        EXPECT_EQ(r.U32(), 3u);
        EXPECT_EQ(r.U32(), 0u);
        EXPECT_TRUE(r.AtEnd()) << c.kind;

        // Position 1 set to 7.5; position 3 is outside.
        for (const auto& [position, ok] : {std::pair{1, 1u}, std::pair{3, 0u}}) {
            Reader set{client.Ask(Frame(17).U32(c.kind).U32(static_cast<uint32_t>(c.index))
                                      .U32(static_cast<uint32_t>(position)).U32(0).U32(0).Raw(&kSeven, 8).Done())};
            Header(&set, 17);
            EXPECT_EQ(set.U32(), ok) << c.kind << " at " << position;
        }
        Reader after{client.Ask(Frame(13).U32(1).U32(c.kind).U32(static_cast<uint32_t>(c.index)).U32(1).Done())};
        Header(&after, 13);
        after.at += 4 * 6;
        if (c.keys) after.at += 12;  // the key stays
        EXPECT_EQ(after.U32(), static_cast<uint32_t>(KIND_REAL));
        EXPECT_EQ(after.Get<double>(), kSeven) << c.kind;
    }
    // The priority queue's priority is kept: only the value changed.
    EXPECT_EQ(priority->priorities[1].real, 20);
}

// The code information: its sections in order; code entries only with
// bytecode; the names it lists become the ids later dumps send as numbers,
// while a variable made after it is sent by name.
TEST_F(DebugLinkWorldTest, CodeInformationAndTheNameLimit) {
    TestClient client;
    uint8_t bytes[8] = {0, 0, 0x52, 0x07, 0, 0, 0x02, 0x9D};
    auto* interpreted = new CCode(424242, 0);
    interpreted->bytecode = new VMBuffer;
    interpreted->bytecode->code = bytes;
    interpreted->bytecode->size = sizeof bytes;
    auto* compiled = new CCode(434343, 0);  // no bytecode
    CObject* object = Object_FindByIndex(0);
    auto* handler = new CEvent(0);
    handler->SetCode(interpreted);
    object->events.Insert(Event_Key(3, 0), handler);  // a step event
    object->AdoptEvent(handler);
    const int32_t known = Variable_FindOrAddId("debugKnown");
    Reader r{client.Ask(Frame(2).Done())};
    DebugLinkTest::Header(&r, 2);
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(kDebugSection_Version));
    EXPECT_EQ(r.U32(), 22u);
    r.U32();
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(kDebugSection_Code));
    const uint32_t entries = r.U32();
    bool listed = false;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t index = r.U32();
        r.String();
        EXPECT_NE(index, 434343u) << "an entry without bytecode";
        listed |= index == 424242u;
    }
    EXPECT_TRUE(listed);
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(kDebugSection_Objects));
    ASSERT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 0u);  // object index
    r.U32();                 // flags
    r.at += 4 * 4;           // sprite, mask, depth, parent
    EXPECT_EQ(r.String(), "ctl");
    for (uint32_t type = 0; type <= 14; ++type) {
        const uint32_t m = r.U32();
        EXPECT_EQ(m, type == 3 ? 1u : 0u) << type;
        for (uint32_t k = 0; k < m; ++k) {
            EXPECT_EQ(r.U32(), 0u);  // subtype
            EXPECT_EQ(r.U32(), 424242u);
            EXPECT_EQ(r.Get<uint64_t>(), reinterpret_cast<uint64_t>(bytes));
            r.String();
        }
    }
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(kDebugSection_Scripts));
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(kDebugSection_Names));
    const uint32_t builtins = r.U32();
    for (uint32_t i = 0; i < builtins; ++i) r.String();
    const uint32_t names = r.U32();
    bool named = false;
    for (uint32_t i = 0; i < names; ++i) {
        const int32_t id = r.Get<int32_t>();
        const std::string name = r.String();
        if (id == known) named = name == "debugKnown";
    }
    EXPECT_TRUE(named);
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(kDebugSection_RoomCodes));
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(kDebugSection_UILayers));
    EXPECT_EQ(r.U32(), 0u);  // no UI layers here
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(kDebugSection_Timelines));
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_TRUE(r.AtEnd());

    // An instance's variables: the one named before by its id, a newer one by name.
    CInstance* i = Make(0);
    i->AddReal(known, 1);
    i->AddReal(Variable_FindOrAddId("debugNewer"), 2);
    Reader dump{client.Ask(Frame(7).U32(1).U32(static_cast<uint32_t>(i->id)).Done())};
    DebugLinkTest::Header(&dump, 7);
    dump.at += 4 * 3 + 4 * 79;  // count, id, found; fields 1 to 79
    dump.U32(), dump.Get<double>();  // 80 layer
    dump.U32();                      // 81
    dump.U32(), dump.U32();          // 82, 83
    ASSERT_EQ(dump.U32(), 2u);
    std::vector<std::pair<int32_t, std::string>> seen;
    for (int k = 0; k < 2; ++k) {
        const int32_t id = dump.Get<int32_t>();
        seen.emplace_back(id, id < 0 ? dump.String() : "");
        dump.U32(), dump.Get<double>();
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen[0], std::make_pair(-1, std::string("debugNewer")));
    EXPECT_EQ(seen[1], std::make_pair(known, std::string()));
    delete interpreted;
    delete compiled;
}

// A struct's dump walks its prototypes (not the shared one of plain
// structs); flex-panel nodes go through their struct form.
TEST_F(DebugLinkTest, StructPrototypesAndFlexNodes) {
    TestClient client;
    HeldValue base = NewStructValue();
    base.obj->AddReal(Variable_FindOrAddId("inherited"), 1);
    HeldValue derived = NewStructValue();
    derived.obj->AddReal(Variable_FindOrAddId("own"), 2);
    derived.obj->prototype = base.obj;
    // Sent inside a list element first, as a debugger would learn it.
    const int32_t list = DsList_CreateIndex();
    DsList_Get(list)->Add(&derived);
    client.Ask(Frame(13).U32(1).U32(0).U32(static_cast<uint32_t>(list)).U32(0).Done());
    Reader r{client.Ask(Frame(8).U32(1).U64(reinterpret_cast<uint64_t>(derived.obj)).Done())};
    Header(&r, 8);
    r.U32(), r.Get<uint64_t>();
    ASSERT_EQ(r.U32(), 1u);
    ASSERT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.String(), "own");
    r.U32(), r.Get<double>();
    EXPECT_EQ(r.String(), "inherited");
    r.U32(), r.Get<double>();
    EXPECT_TRUE(r.AtEnd());
    derived.obj->prototype = nullptr;

    // Node 4 is the struct; any other id answers 0; without the service, 0.
    DebugLinkServices services;
    static ZZObjectBase* node;
    node = base.obj;
    services.flexNodeStruct = [](int32_t id, RValue* out) {
        if (id != 4) return;
        out->obj = node;
        out->kind = KIND_OBJECT;
    };
    DebugLink_SetServices(services);
    Reader nodes{client.Ask(Frame(19).U32(1).U32(22).U32(2).U64(4).U64(5).Done())};
    Header(&nodes, 19);
    nodes.U32(), nodes.U32();
    EXPECT_EQ(nodes.U32(), 2u);
    EXPECT_EQ(nodes.Get<uint64_t>(), 4u);
    ASSERT_EQ(nodes.U32(), 1u);
    EXPECT_EQ(nodes.U32(), 1u);
    EXPECT_EQ(nodes.String(), "inherited");
    nodes.U32(), nodes.Get<double>();
    EXPECT_EQ(nodes.Get<uint64_t>(), 5u);
    EXPECT_EQ(nodes.U32(), 0u);
    EXPECT_TRUE(nodes.AtEnd());
    DebugLink_SetServices({});
    Reader none{client.Ask(Frame(19).U32(1).U32(22).U32(1).U64(4).Done())};
    Header(&none, 19);
    none.at += 4 * 3 + 8;
    EXPECT_EQ(none.U32(), 0u);
}

// The frame rates: fps in every status reply, fps_real queued at each
// service of a running game (128 at most), none while paused.
TEST_F(DebugLinkTest, FrameRatesInTheStatusReply) {
    TestClient client;
    TestServer server(&client);
    Debug_SetServer(&server);
    for (int i = 0; i < 130; ++i) {
        Debug_SetFrameRates(58, 100.0f + static_cast<float>(i));
        Debug_Tick();
    }
    client.Ask(Frame(3).Done());
    Debug_Tick();  // paused: nothing queued
    Reader r{client.Ask(Frame(1).U32(0).U32(0).Done())};
    Header(&r, 1);
    r.U32(), r.U32();
    ASSERT_EQ(r.U32(), 128u);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(r.Get<float>(), 100.0f + static_cast<float>(i));
    EXPECT_EQ(r.Get<int32_t>(), 58);
    Reader again{client.Ask(Frame(1).U32(0).U32(0).Done())};
    Header(&again, 1);
    again.U32(), again.U32();
    EXPECT_EQ(again.U32(), 0u);  // emptied by the reply
    Debug_SetServer(nullptr);
}


// A watch as the debugger sends it: {id, name, L, the code, the fix-up
// lists}. The variables list names `variable` for the operand at offset 0.
struct Watch {
    uint32_t id;
    std::vector<uint32_t> code;
    std::string variable = {};                // empty: no variable fix-up
    std::vector<std::string> strings = {};    // the request's string table
    std::vector<uint32_t> stringPushes = {};  // operand offsets of its pushes
    uint32_t variableOffset = 0;
};

void AddText(Frame* f, const std::string& text) {
    f->U32(static_cast<uint32_t>(text.size() + 1)).Raw(text.c_str(), text.size() + 1);
}

void AddWatch(Frame* f, const Watch& w) {
    f->U32(w.id);
    AddText(f, "w");
    f->U32(static_cast<uint32_t>(w.code.size() * 4)).Raw(w.code.data(), w.code.size() * 4);
    if (w.variable.empty()) {
        f->U32(0);
    } else {
        f->U32(1);
        AddText(f, w.variable);
        f->U32(1).U32(0).U32(w.variableOffset);
    }
    f->U32(0);  // no functions
    f->U32(static_cast<uint32_t>(w.strings.size()));
    for (const std::string& text : w.strings) AddText(f, text);
    f->U32(static_cast<uint32_t>(w.stringPushes.size()));
    for (uint32_t at : w.stringPushes) f->U32(at);
}

// Watches run the debugger's code in the interpreter: a global read, a
// string of the request's own table, a name that does not exist (nothing
// runs), a read that raises (suppressed), a fix-up outside the code.
TEST_F(DebugLinkTest, WatchesRunOnTheInterpreter) {
    TestClient client;
    if (!GC_GetGlobalObject()) RuntimeState_MakeGlobals();
    const int32_t score = Variable_FindOrAddId("watchScore");
    GC_GetGlobalObject()->AddReal(score, 42);
    Variable_FindOrAddId("watchUnset");
    constexpr uint32_t kPushGlobal = 0xC005FFFBu, kVarOperand = 0xA0000000u, kRetV = 0x9C050000u;
    const Watch watches[] = {
        {1, {kPushGlobal, kVarOperand, kRetV}, "watchScore"},
        {2, {0xC0020000u, 1, 0x07560000u, kRetV}, "", {"first", "second"}, {4}},
        {3, {kPushGlobal, kVarOperand, kRetV}, "watchNoSuchName"},
        {4, {kPushGlobal, kVarOperand, kRetV}, "watchUnset"},
        {5, {kPushGlobal, kVarOperand, kRetV}, "watchScore", {}, {}, 12},
        {6, {0xFFFFFFFFu}, ""},  // not code the interpreter takes
        {7, {0xB6000000u, kRetV}, ""},  // b to itself: stopped after a while
    };
    Frame f(10);
    f.U32(static_cast<uint32_t>(std::size(watches)));
    for (const Watch& w : watches) AddWatch(&f, w);
    Reader r{client.Ask(f.Done())};
    Header(&r, 10);
    EXPECT_EQ(r.U32(), std::size(watches));
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(KIND_REAL));
    EXPECT_EQ(r.Get<double>(), 42);
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(KIND_STRING));
    EXPECT_EQ(r.String(), "second");
    for (uint32_t id : {3u, 4u, 5u, 6u, 7u}) {
        EXPECT_EQ(r.U32(), id);
        EXPECT_EQ(r.U32(), static_cast<uint32_t>(KIND_STRING)) << id;
        EXPECT_EQ(r.String(), "Unable to evaluate") << id;
    }
    EXPECT_TRUE(r.AtEnd());
    // The game's own error state is as it was.
    EXPECT_FALSE(Error_IsSuppressed());
    EXPECT_FALSE(Error_Pending());
}


// A server whose rounds are the test's: each call serves the next one.
class ScriptedServer : public DebugServer {
public:
    void Process() override {
        if (next < rounds.size()) rounds[next++]();
    }
    std::vector<std::function<void()>> rounds;
    size_t next = 0;
};

// Bytecode that sets global a to 1 (line 1), then to 2 (line 2), and ends;
// its line table and source text make the two lines.
struct TwoLines {
    std::vector<uint32_t> words;
    const uint32_t table[4] = {0, 0, 24, 7};
    const char* source = "a = 1;\na = 2;\n";
    CCode* code = nullptr;
    explicit TwoLines(int32_t a) {
        const uint32_t pop[2] = {0x4555FFFBu, 0xA0000000u | static_cast<uint32_t>(a)};
        for (double v : {1.0, 2.0}) {
            uint32_t bits[2];
            std::memcpy(bits, &v, 8);
            words.insert(words.end(), {0xC0000000u, bits[0], bits[1], 0x07500000u, pop[0], pop[1]});
        }
        words.push_back(0x9D020000u);  // exit
        code = new CCode(515151, 0);
        code->bytecode = new VMBuffer;
        code->bytecode->code = reinterpret_cast<const uint8_t*>(words.data());
        code->bytecode->size = static_cast<int32_t>(words.size() * 4);
        code->lineTable = new VMBuffer;
        code->lineTable->code = reinterpret_cast<const uint8_t*>(table);
        code->lineTable->size = sizeof table;
        code->frameSource = source;
    }
    ~TwoLines() { delete code; }
    uint64_t At(uint32_t offset) const { return reinterpret_cast<uint64_t>(words.data()) + offset; }
};

// Breakpoints stop the interpreter in the debugger's pause loop, where the
// paused state shows the frame; a step over runs to the next line; a
// condition that does not hold lets the code run on.
TEST_F(DebugLinkTest, BreakpointsAndStepsStopTheInterpreter) {
    if (!GC_GetGlobalObject()) RuntimeState_MakeGlobals();
    DebugLink_Install();
    const int32_t a = Variable_FindOrAddId("a");
    TwoLines program(a);
    TestClient client;
    ScriptedServer server;
    Debug_SetServer(&server);
    auto global = [&] {
        const RValue* v = GC_GetGlobalObject()->FindSlot(a);
        return v ? v->real : -1.0;
    };
    // The paused state's frame part: the code key and offset.
    auto where = [&](uint64_t* key) {
        Reader r{client.Ask(Frame(11).U32(0x70).Done())};
        Header(&r, 11);
        EXPECT_EQ(r.U32(), 1u);  // paused
        r.U32(), r.Get<uint64_t>();
        *key = r.Get<uint64_t>();
        const uint32_t offset = r.U32();
        EXPECT_EQ(r.U32(), 0xFFFFFFFFu);  // no self
        EXPECT_EQ(r.U32(), static_cast<uint32_t>(KIND_UNSET));
        r.U32(), r.U32();                 // no other
        r.U32();                          // locals: none
        EXPECT_EQ(r.U32(), 0u);           // self is no instance
        EXPECT_EQ(r.U32(), 0u);           // the value stack
        EXPECT_EQ(r.U32(), 0u);           // no outer levels
        return offset;
    };
    std::vector<std::pair<uint32_t, double>> stops;  // offset, global a then
    uint64_t key = 0;
    auto stop = [&](uint32_t reply, uint32_t parameter) {
        return [&, reply, parameter] {
            stops.emplace_back(where(&key), global());
            client.Ask(Frame(reply).U32(parameter).Done());
        };
    };
    server.rounds = {[&] {
        Frame f(9);
        f.U32(1).U64(program.At(0)).U32(1).U32(0);
        client.Ask(f.Done());
    }};
    Debug_Tick();  // set, then applied after the round
    EXPECT_TRUE(g_BreakpointsInCode);
    server.rounds.push_back(stop(6, 1));  // at offset 0: step over
    server.rounds.push_back(stop(4, 0));  // at the next line: resume
    HeldValue result;
    VM_Execute(program.code, nullptr, nullptr, &result, nullptr, 0, nullptr);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0], std::make_pair(0u, -1.0));
    EXPECT_EQ(stops[1], std::make_pair(24u, 1.0));
    EXPECT_EQ(key, reinterpret_cast<uint64_t>(program.words.data()));
    EXPECT_EQ(global(), 2.0);
    EXPECT_FALSE(Debug_IsPaused());

    // Conditions at offset 24: push.d c, conv.d.v, ret.v; only 1 stops.
    for (double c : {0.0, 1.0}) {
        Breakpoints_ClearAll();
        uint32_t bits[2];
        std::memcpy(bits, &c, 8);
        const uint32_t condition[] = {0xC0000000u, bits[0], bits[1], 0x07500000u, 0x9C050000u};
        Frame f(9);
        Bytes bytes;
        auto word = [&](uint32_t w) { bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&w), reinterpret_cast<uint8_t*>(&w) + 4); };
        word(2), bytes.push_back('c'), bytes.push_back(0);
        word(sizeof condition);
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(condition),
                     reinterpret_cast<const uint8_t*>(condition) + sizeof condition);
        for (int k = 0; k < 4; ++k) word(0);  // no fix-ups
        f.U32(1).U64(program.At(24)).U32(1).U32(static_cast<uint32_t>(bytes.size())).Raw(bytes.data(), bytes.size());
        server.rounds = {[&, r = f.Done()] { client.Ask(r); }};
        server.next = 0;
        Debug_Tick();
        stops.clear();
        server.rounds.push_back(stop(4, 0));
        VM_Execute(program.code, nullptr, nullptr, &result, nullptr, 0, nullptr);
        EXPECT_EQ(stops.size(), c > 0.5 ? 1u : 0u) << c;
        EXPECT_EQ(global(), 2.0);
    }
    Breakpoints_ClearAll();
    Debug_SetServer(nullptr);
    EXPECT_FALSE(g_VMStepping);
}


// An array sent in a reply stays readable after the game let it go: the
// connection holds it until it closes.
TEST_F(DebugLinkTest, ASentArrayOutlivesTheGamesHold) {
    uint64_t address = 0;
    {
        TestClient client;
        const int32_t list = DsList_CreateIndex();
        {
            HeldValue array = StrArray({"a", "b", "c"});
            address = reinterpret_cast<uint64_t>(array.arr);
            DsList_Get(list)->Add(&array);
        }
        client.Ask(Frame(13).U32(1).U32(0).U32(static_cast<uint32_t>(list)).U32(0).Done());
        const RValue zero = Real(0);
        Ds_Store(DsList_Get(list), DS_KIND_LIST, DsList_Get(list)->At(0), &zero);  // the list's hold gone
        Reader r{client.Ask(Frame(12).U32(1).U64(address).U32(0).Done())};
        Header(&r, 12);
        r.U32(), r.Get<uint64_t>();
        EXPECT_EQ(r.U32(), 3u);
        r.U32(), r.U32();
        for (const char* text : {"a", "b", "c"}) {
            EXPECT_EQ(r.U32(), static_cast<uint32_t>(KIND_STRING));
            EXPECT_EQ(r.String(), text);
        }
        EXPECT_TRUE(r.AtEnd());
    }  // the connection closes: its hold goes (the sanitizer build sees any leak)
}


// An error reported while a debugger is connected waits in the pause loop:
// the state reply carries its text, once, and a resume lets the game go on.
TEST_F(DebugLinkTest, AnErrorWaitsForTheDebugger) {
    DebugLink_Install();
    TestClient client;
    ScriptedServer server;
    Debug_SetServer(&server);
    Debug_SetConnected(true);
    std::vector<std::string> texts;
    auto pending = [&] {
        Reader r{client.Ask(Frame(11).U32(0).Done())};
        Header(&r, 11);
        EXPECT_EQ(r.U32(), 1u);
        r.U32(), r.Get<uint64_t>();
        EXPECT_EQ(r.Get<uint64_t>(), ~uint64_t(0));  // no bytecode frame
        r.U32();                                     // globals
        r.String();                                  // console text
        r.at += 6 * 4 + 4 + 4 + 8;                   // counts, instances, render block, textures
        texts.push_back(r.String());
        EXPECT_TRUE(r.AtEnd());
    };
    server.rounds = {pending, pending, [&] { client.Ask(Frame(4).Done()); }};
    Debug_BreakOnError("Variable not set");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Variable not set");
    EXPECT_EQ(texts[1], "");  // sent once
    EXPECT_FALSE(Debug_IsPaused());
    Debug_SetConnected(false);
    Debug_SetServer(nullptr);
}


// Bytecode that runs long keeps the debugger served from inside it, once
// half a second has passed since the last service.
TEST_F(DebugLinkTest, LongRunningBytecodeServesTheDebugger) {
    const uint32_t loop[] = {0xB6000000u, 0x9D020000u};  // b to itself; exit
    CCode code(525252, 0);
    code.bytecode = new VMBuffer;
    code.bytecode->code = reinterpret_cast<const uint8_t*>(loop);
    code.bytecode->size = sizeof loop;
    void (*const pump)() = g_VMProcessMessages;
    ScriptedServer server;
    int rounds = 0;
    // Each round is the debugger's; the third stops the loop (as an error would).
    auto round = [&] {
        if (++rounds == 3) VM_Error(g_VMCurrentFrame, "enough");
    };
    server.rounds = {round, round, round};
    Debug_SetServer(&server);
    CFakeClock clock(0);
    clock.SetStep(300000);  // two reads of the pump's clock pass the half second
    Error_SetSuppressed(true);
    VM_Execute(&code, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    Error_SetSuppressed(false);
    Error_ClearPending();
    EXPECT_EQ(rounds, 3);
    // A watch that runs long is stopped, and does not serve the debugger from
    // inside the request that asked for it.
    TestClient client;
    int inner = 0;
    Frame f(10);
    f.U32(1);
    AddWatch(&f, {9, {0xB6000000u, 0x9C050000u}, ""});
    const Bytes watch = f.Done();
    server.rounds = {[&] { client.Ask(watch); }, [&] { ++inner; }};
    server.next = 0;
    Debug_Tick();
    EXPECT_EQ(inner, 0);
    Reader r{client.replies.back()};
    Header(&r, 10);
    r.U32(), r.U32(), r.U32();
    EXPECT_EQ(r.String(), "Unable to evaluate");
    Debug_SetServer(nullptr);
    EXPECT_EQ(g_VMProcessMessages, pump);  // the game's own pump again
}

}  // namespace
