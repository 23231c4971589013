// The request list and its delivery pass: order of posts, posts made during
// the pass, what is dropped, what is destroyed after each event, progress
// events, and posts from several threads.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ds_fixture.h"
#include "runner/io/async_requests.h"
#include "runner/io/buffer_table.h"

namespace {

// What a handler saw: the event, async_load, and the map's "n" (-1 when absent).
struct Seen {
    int32_t event;
    int32_t map;
    double n;
};

class AsyncRequests : public DsTest {
protected:
    void SetUp() override {
        DsTest::SetUp();
        Buffer_ReleaseTable();
        seen().clear();
        onEvent() = nullptr;
        AsyncEvent_SetDispatcher(Record);
    }
    void TearDown() override {
        AsyncRequests_Shutdown();
        AsyncEvent_SetDispatcher(nullptr);
        Buffer_ReleaseTable();
        DsTest::TearDown();
    }

    static std::vector<Seen>& seen() {
        static std::vector<Seen> s;
        return s;
    }
    // Runs inside each handler, after it was recorded.
    static void (*&onEvent())(int32_t) {
        static void (*f)(int32_t) = nullptr;
        return f;
    }
    static double ReadN(int32_t map) {
        DsMutexScope lock;
        CDS_Map* m = DsMap_Get(map);
        if (!m) return -1;
        RValue key = Str("n");
        const DsMapEntry* e = m->Find(&key);
        RValue_Release(&key);
        return e ? e->value.real : -1;
    }
    static void Record(int32_t event) {
        seen().push_back({event, g_AsyncLoadMap, ReadN(g_AsyncLoadMap)});
        if (onEvent()) onEvent()(event);
    }
    static int32_t MapWithN(double n) {
        const DsMapPair pair{"n", n, nullptr};
        return CreateDsMap(1, &pair);
    }
    static int32_t LiveMaps() {
        int32_t last = 0, length = 0;
        return DsMap_CountLive(&last, &length);
    }
};

TEST_F(AsyncRequests, PostsArriveInOrderWithTheirMapsWhichAreDestroyedAfterwards) {
    int32_t maps[3];
    for (int32_t i = 0; i < 3; ++i) {
        maps[i] = MapWithN(i);
        AsyncEvent_Post(maps[i], 70 + i);
    }
    EXPECT_EQ(AsyncRequests_Count(), 3);
    EXPECT_EQ(g_AsyncLoadMap, -1);
    HandleHttpEvents();
    ASSERT_EQ(seen().size(), 3u);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(seen()[i].event, 70 + i);
        EXPECT_EQ(seen()[i].map, maps[i]);
        EXPECT_EQ(seen()[i].n, i);
        EXPECT_EQ(DsMap_Get(maps[i]), nullptr);
    }
    EXPECT_EQ(g_AsyncLoadMap, -1);
    EXPECT_EQ(AsyncRequests_Count(), 0);
    EXPECT_EQ(LiveMaps(), 0);  // the records' headers maps are gone too
    HandleHttpEvents();
    EXPECT_EQ(seen().size(), 3u);
}

TEST_F(AsyncRequests, OnlyEventsSixtyToEightyReachHandlersButEveryMapIsDestroyed) {
    const struct {
        int32_t event;
        bool delivered;
    } cases[] = {{59, false}, {60, true},  {63, true},  {64, true}, {65, false}, {75, true},
                 {76, false}, {77, false}, {79, false}, {80, true}, {81, false}, {-1, false}};
    for (const auto& c : cases) AsyncEvent_Post(MapWithN(c.event), c.event);
    HandleHttpEvents();
    std::vector<int32_t> expected, got;
    for (const auto& c : cases)
        if (c.delivered) expected.push_back(c.event);
    for (const Seen& s : seen()) got.push_back(s.event);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(LiveMaps(), 0);
    EXPECT_EQ(AsyncRequests_Count(), 0);
}

TEST_F(AsyncRequests, APostMadeByAHandlerIsDeliveredInTheSamePass) {
    onEvent() = [](int32_t event) {
        if (event == 70) AsyncEvent_Post(MapWithN(2), 72);
        if (event == 72) AsyncEvent_Post(-1, 74);
    };
    AsyncEvent_Post(MapWithN(1), 70);
    AsyncEvent_Post(MapWithN(9), 71);
    HandleHttpEvents();
    ASSERT_EQ(seen().size(), 4u);
    EXPECT_EQ(seen()[0].event, 70);
    EXPECT_EQ(seen()[1].event, 71);
    EXPECT_EQ(seen()[2].event, 72);
    EXPECT_EQ(seen()[2].n, 2);
    EXPECT_EQ(seen()[3].event, 74);
    EXPECT_EQ(seen()[3].map, -1);
    EXPECT_EQ(AsyncRequests_Count(), 0);
    EXPECT_EQ(LiveMaps(), 0);
}

TEST_F(AsyncRequests, APostedBufferIsFreedAfterItsEvent) {
    const int32_t buffer = Buffer_Create(8, BUFFER_GROW, 1);
    static int32_t s_buffer;
    static bool s_liveDuringEvent;
    s_buffer = buffer;
    s_liveDuringEvent = false;
    onEvent() = [](int32_t) { s_liveDuringEvent = Buffer_Get(s_buffer) != nullptr; };
    AsyncEvent_PostWithBuffer(MapWithN(1), buffer, ASYNC_EVENT_NETWORKING);
    HandleHttpEvents();
    EXPECT_TRUE(s_liveDuringEvent);
    EXPECT_EQ(Buffer_Get(buffer), nullptr);
    // Dropped events free their buffer too.
    const int32_t dropped = Buffer_Create(8, BUFFER_GROW, 1);
    AsyncEvent_PostWithBuffer(MapWithN(1), dropped, 65);
    HandleHttpEvents();
    EXPECT_EQ(Buffer_Get(dropped), nullptr);
}

TEST_F(AsyncRequests, AMapTheHandlerDestroyedIsReportedAndANewMapWithItsIdSurvives) {
    // The handler destroys async_load and makes a map, which takes the same id.
    static int32_t s_made;
    s_made = -1;
    onEvent() = [](int32_t) {
        DestroyDsMap(g_AsyncLoadMap, false);
        s_made = MapWithN(42);
    };
    const int32_t posted = MapWithN(1);
    AsyncEvent_Post(posted, ASYNC_EVENT_DIALOG);
    HandleHttpEvents();
    ASSERT_EQ(s_made, posted);
    EXPECT_EQ(ReadN(s_made), 42);
    // A map the handler kept by index is gone afterwards.
    onEvent() = [](int32_t) { s_made = g_AsyncLoadMap; };
    AsyncEvent_Post(MapWithN(3), ASYNC_EVENT_DIALOG);
    HandleHttpEvents();
    EXPECT_NE(s_made, posted);
    EXPECT_EQ(DsMap_Get(s_made), nullptr);
    EXPECT_EQ(ReadN(posted), 42);
    EXPECT_EQ(LiveMaps(), 1);
}

TEST_F(AsyncRequests, AnExceptionLeavingAHandlerStillEndsTheEventAndItsRecord) {
    onEvent() = [](int32_t event) {
        if (event == 70) throw std::runtime_error("handler");
    };
    const int32_t buffer = Buffer_Create(8, BUFFER_GROW, 1);
    const int32_t map = MapWithN(1);
    AsyncEvent_PostWithBuffer(map, buffer, 70);
    AsyncEvent_Post(MapWithN(2), 71);
    EXPECT_THROW(HandleHttpEvents(), std::runtime_error);
    EXPECT_EQ(g_AsyncLoadMap, -1);
    EXPECT_EQ(DsMap_Get(map), nullptr);
    EXPECT_EQ(Buffer_Get(buffer), nullptr);
    EXPECT_EQ(AsyncRequests_Count(), 1);
    HandleHttpEvents();  // the lock was left: the next pass delivers the rest
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[1].event, 71);
    EXPECT_EQ(LiveMaps(), 0);
}

// A request of the HTTP kind: its process callback makes the final map.
struct FakeRequest {
    static int32_t cleanups;
    static int32_t Process(HTTP_REQ_CONTEXT* record, void*, int32_t* map) {
        const DsMapPair pairs[] = {{"n", 100, nullptr}, {"headers", double(record->headersMap), nullptr}};
        *map = CreateDsMap(2, pairs);
        return ASYNC_EVENT_HTTP;
    }
    static int32_t Dropping(HTTP_REQ_CONTEXT*, void*, int32_t* map) {
        *map = CreateDsMap(0, nullptr);
        return 12;
    }
    static void Cleanup(HTTP_REQ_CONTEXT*) { ++cleanups; }
};
int32_t FakeRequest::cleanups = 0;

TEST_F(AsyncRequests, AReceivingRequestGivesOneProgressEventPerPassThenItsFinalEvent) {
    FakeRequest::cleanups = 0;
    auto* request =
        new HTTP_REQ_CONTEXT("http://127.0.0.1/x", 16, FakeRequest::Process, FakeRequest::Cleanup, nullptr, false);
    EXPECT_EQ(request->status.load(), ASYNC_STATUS_CREATED);
    EXPECT_EQ(request->dataCapacity, 16);
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(request->data[i], 0xFF);
    const int32_t headers = request->headersMap;
    ASSERT_NE(DsMap_Get(headers), nullptr);
    request->contentLength = 300;
    request->dataSize = 120;
    request->status = ASYNC_STATUS_RECEIVING;
    // Posts behind it complete during the pass and restart the walk: the
    // request still has one progress event.
    AsyncEvent_Post(MapWithN(1), 70);
    AsyncEvent_Post(MapWithN(2), 70);
    static std::vector<std::string> s_urls;
    static std::vector<double> s_sizes;
    s_urls.clear();
    s_sizes.clear();
    onEvent() = [](int32_t event) {
        if (event != ASYNC_EVENT_HTTP) return;
        DsMutexScope lock;
        CDS_Map* m = DsMap_Get(g_AsyncLoadMap);
        RValue url = Str("url"), size = Str("sizeDownloaded");
        s_urls.push_back(m->Find(&url) ? m->Find(&url)->value.str->text : "");
        s_sizes.push_back(m->Find(&size) ? m->Find(&size)->value.real : -1);
        RValue_Release(&url);
        RValue_Release(&size);
    };
    HandleHttpEvents();
    request->dataSize = 300;
    HandleHttpEvents();
    ASSERT_EQ(s_urls.size(), 2u);
    EXPECT_EQ(s_urls[0], "http://127.0.0.1/x");
    EXPECT_EQ(s_sizes, (std::vector<double>{120, 300}));
    EXPECT_EQ(seen().size(), 4u);  // two progress events, two posts
    EXPECT_EQ(seen()[0].n, -1);    // the progress map has no "n"
    EXPECT_EQ(AsyncRequests_Count(), 1);
    EXPECT_EQ(FakeRequest::cleanups, 0);

    request->status = ASYNC_STATUS_FINISHED;
    HandleHttpEvents();
    ASSERT_EQ(seen().size(), 5u);
    EXPECT_EQ(seen()[4].event, ASYNC_EVENT_HTTP);
    EXPECT_EQ(seen()[4].n, 100);
    EXPECT_EQ(FakeRequest::cleanups, 1);
    EXPECT_EQ(DsMap_Get(headers), nullptr);
    EXPECT_EQ(LiveMaps(), 0);
    EXPECT_EQ(AsyncRequests_Count(), 0);
}

TEST_F(AsyncRequests, RecordsThatGiveNoEventAreStillCleanedUpAndDestroyed) {
    FakeRequest::cleanups = 0;
    auto* dropping = new HTTP_REQ_CONTEXT(nullptr, 0, FakeRequest::Dropping, FakeRequest::Cleanup, nullptr, true);
    auto* silent = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, FakeRequest::Cleanup, nullptr, true);
    EXPECT_EQ(silent->id, dropping->id + 1);
    EXPECT_EQ(dropping->data, nullptr);
    // Without a process callback a receiving record has no progress event.
    silent->status = ASYNC_STATUS_RECEIVING;
    HandleHttpEvents();
    EXPECT_TRUE(seen().empty());
    dropping->status = ASYNC_STATUS_FINISHED;
    silent->status = ASYNC_STATUS_FINISHED;
    HandleHttpEvents();
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(FakeRequest::cleanups, 2);
    EXPECT_EQ(LiveMaps(), 0);
    EXPECT_EQ(AsyncRequests_Count(), 0);
}

TEST_F(AsyncRequests, PerFrameCallbacksRunOncePerPassAndMayFinishTheirRecord) {
    static int32_t s_calls;
    s_calls = 0;
    auto* record = new HTTP_REQ_CONTEXT(nullptr, 0, nullptr, nullptr, nullptr, false);
    record->perFrame = [](HTTP_REQ_CONTEXT* r) {
        if (++s_calls == 2) r->status = ASYNC_STATUS_FINISHED;
    };
    AsyncEvent_Post(-1, 70);  // completes behind it and restarts the walk
    HandleHttpEvents();
    EXPECT_EQ(s_calls, 1);
    EXPECT_EQ(AsyncRequests_Count(), 1);
    HandleHttpEvents();
    EXPECT_EQ(s_calls, 2);
    EXPECT_EQ(AsyncRequests_Count(), 0);
}

TEST_F(AsyncRequests, RemovingARequestUnlinksAndDestroysIt) {
    auto* a = new HTTP_REQ_CONTEXT("a", 0, nullptr, nullptr, nullptr, true);
    auto* b = new HTTP_REQ_CONTEXT("b", 0, nullptr, nullptr, nullptr, true);
    const int32_t headersB = b->headersMap;
    LoadSave_RemoveRequest(b);
    EXPECT_EQ(DsMap_Get(headersB), nullptr);
    LoadSave_RemoveRequest(nullptr);
    EXPECT_EQ(AsyncRequests_Count(), 1);
    LoadSave_RemoveRequest(a);
    EXPECT_EQ(AsyncRequests_Count(), 0);
}

TEST_F(AsyncRequests, PostsFromSeveralThreadsArriveInEachThreadsPostingOrder) {
    constexpr int32_t kThreads = 4, kPosts = 200;
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int32_t i = 0; i < kPosts; ++i) AsyncEvent_Post(MapWithN(t * 1000 + i), 70 + t);
        });
    // The main thread delivers while they post.
    for (int32_t pass = 0; pass < 20; ++pass) HandleHttpEvents();
    for (std::thread& th : threads) th.join();
    HandleHttpEvents();
    ASSERT_EQ(seen().size(), size_t(kThreads * kPosts));
    int32_t next[kThreads] = {};
    for (const Seen& s : seen()) {
        const int32_t t = s.event - 70;
        ASSERT_EQ(s.n, t * 1000 + next[t]);
        ++next[t];
    }
    EXPECT_EQ(LiveMaps(), 0);
}

}  // namespace

namespace {

// The data blocks of ended requests serve the next requests: the largest kept
// block that is big enough, its first bytes 0xFF as a new block's; at most
// eight are kept, the smallest let go first.
TEST_F(AsyncRequests, DataBlocksOfEndedRequestsServeTheNextRequests) {
    auto* first = new HTTP_REQ_CONTEXT("a", 16, nullptr, nullptr, nullptr, false);
    std::memset(first->data, 0, 16);
    uint8_t* const block = first->data;
    LoadSave_RemoveRequest(first);
    auto* second = new HTTP_REQ_CONTEXT("b", 8, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(second->data, block);
    EXPECT_EQ(second->dataCapacity, 16);
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(second->data[i], 0xFF);
    auto* third = new HTTP_REQ_CONTEXT("c", 32, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(third->dataCapacity, 32);  // none kept is big enough: a new one
    LoadSave_RemoveRequest(second);
    LoadSave_RemoveRequest(third);

    std::vector<HTTP_REQ_CONTEXT*> records;
    for (int32_t i = 1; i <= 10; ++i) records.push_back(new HTTP_REQ_CONTEXT("d", 1000 * i, nullptr, nullptr, nullptr, false));
    for (HTTP_REQ_CONTEXT* r : records) LoadSave_RemoveRequest(r);
    std::vector<int32_t> taken;
    records.clear();
    for (int32_t i = 0; i < 9; ++i) {
        records.push_back(new HTTP_REQ_CONTEXT("e", 10, nullptr, nullptr, nullptr, false));
        taken.push_back(records.back()->dataCapacity);
    }
    EXPECT_EQ(taken, (std::vector<int32_t>{10000, 9000, 8000, 7000, 6000, 5000, 4000, 3000, 10}));
    for (HTTP_REQ_CONTEXT* r : records) LoadSave_RemoveRequest(r);
}

}  // namespace
