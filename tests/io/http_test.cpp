// HTTP requests from the builtins to a server on loopback and back as event
// 62: the maps of each kind of request, progress, the thread limit and its
// queue, bodies past the first block, headers both ways, buffers as
// destinations, and what failures leave behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "io/sandbox_fixture.h"
#include "runner/code/args.h"
#include "runner/core/reftype.h"
#include "runner/io/async_requests.h"
#include "runner/io/ds_functions.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_map.h"
#include "runner/io/http_functions.h"
#include "runner/io/http_transport.h"
#include "support/capture.h"
#include "support/loopback_http.h"

namespace {

using EventMap = std::map<std::string, std::string>;

// A map's entries as text, read while it lives.
EventMap ReadMap(int32_t id) {
    EventMap out;
    DsMutexScope lock;
    const CDS_Map* map = DsMap_Get(id);
    if (!map) return out;
    map->ForEach([&](const DsMapEntry& e) {
        const RValue* key = &e.key;
        const RValue* value = &e.value;
        out[ZZGS(key, 0)] = value->kind == KIND_STRING ? ZZGS(value, 0) : std::to_string(int64_t(value->real));
    });
    return out;
}

struct Event {
    EventMap map;
    EventMap headers;  // the map "response_headers" names
};

class Http : public FileBuiltinsTest {
protected:
    void SetUp() override {
        FileBuiltinsTest::SetUp();
        DsFunctions_Register();
        events().clear();
        AsyncEvent_SetDispatcher(Record);
    }
    void TearDown() override {
        server_.Release();
        AsyncRequests_Shutdown();
        AsyncEvent_SetDispatcher(nullptr);
        g_HttpErrorLog.store(false);
        Http_SetConnectTimeout(60000);
        FileBuiltinsTest::TearDown();
    }
    static std::vector<Event>& events() {
        static std::vector<Event> e;
        return e;
    }
    static void Record(int32_t number) {
        ASSERT_EQ(number, 62);
        Event e{ReadMap(g_AsyncLoadMap), {}};
        if (e.map.count("response_headers")) e.headers = ReadMap(std::stoi(e.map["response_headers"]));
        events().push_back(e);
    }
    // Delivery passes until the final event of the request (or 10 s).
    Event Await(double id) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            HandleHttpEvents();
            for (const Event& e : events())
                if (e.map.at("id") == std::to_string(int64_t(id)) && e.map.count("http_status")) return e;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "no event for request " << id;
        return {};
    }
    // The names in a save-area folder.
    std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Delivery passes until the request's body has grown to `size` (or 10 s);
    // the record's block capacity then.
    int32_t CapacityWhenReceived(double id, int32_t size) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            HandleHttpEvents();
            {
                HttpMutexScope lock;
                for (HTTP_REQ_CONTEXT* r = AsyncRequests_Head(); r; r = r->next)
                    if (r->id == int32_t(id) && r->dataSize.load(std::memory_order_acquire) >= size)
                        return r->dataCapacity;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "request " << id << " never received " << size << " bytes";
        return -1;
    }
    static int32_t StatusOf(int32_t id) {
        HttpMutexScope lock;
        for (HTTP_REQ_CONTEXT* r = AsyncRequests_Head(); r; r = r->next)
            if (r->id == id) return r->status.load();
        return -1;
    }
    RValue Url(const std::string& path) { return Str(server_.Url(path).c_str()); }

    LoopbackHttpServer server_;
};

TEST_F(Http, EachRequestKindDeliversItsKeys) {
    const double get = Number("http_get", {Url("/text")});
    const double post = Number("http_post_string", {Url("/echo"), Str("a=1&b=2")});
    const double file = Number("http_get_file", {Url("/text"), Str("dl/got.txt")});
    EXPECT_EQ(post, get + 1) << "ids follow each other";
    EXPECT_EQ(file, get + 2);

    const Event g = Await(get);
    EXPECT_EQ(g.map.at("result"), "hello");
    EXPECT_EQ(g.map.at("http_status"), "200");
    EXPECT_EQ(g.map.at("status"), "0");
    EXPECT_EQ(g.map.at("url"), server_.Url("/text"));
    EXPECT_EQ(g.map.count("contentLength"), 0u);
    EXPECT_EQ(g.headers.at("X-Dup"), "first") << "the first of a repeated header stays";
    EXPECT_EQ(g.headers.at("Content-Type"), "text/plain");

    const Event p = Await(post);
    EXPECT_EQ(p.map.at("result").rfind("POST /echo\n", 0), 0u) << p.map.at("result");
    EXPECT_NE(p.map.at("result").find("Content-Type: application/x-www-form-urlencoded\n"), std::string::npos);
    EXPECT_NE(p.map.at("result").find("User-Agent: Korvane HTTP\n"), std::string::npos);
    EXPECT_EQ(p.map.at("result").substr(p.map.at("result").size() - 7), "a=1&b=2");

    const Event f = Await(file);
    EXPECT_EQ(f.map.at("status"), "0");
    EXPECT_EQ(f.map.at("result"), area_ + "dl/got.txt");
    EXPECT_EQ(ReadFile(area_ + "dl/got.txt"), "hello");
}

TEST_F(Http, RefusedUrlsMakeNoRequest) {
    for (RValue url : {Str("ftp://127.0.0.1/x"), Str("HTTP://127.0.0.1/x"), Real(5)}) {
        EXPECT_EQ(Number("http_get", {url}), -1);
    }
    EXPECT_EQ(Number("http_post_string", {Str("file:///etc/passwd"), Str("x")}), -1);
    EXPECT_EQ(AsyncRequests_Count(), 0);
    EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(Http, ABodyWithAZeroByteIsCutThere) {
    EXPECT_EQ(Await(Number("http_get", {Url("/zero")})).map.at("result"), "ab");
}

TEST_F(Http, ProgressEventsWhileASlowBodyArrives) {
    const double id = Number("http_get", {Url("/slow")});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (events().empty() && std::chrono::steady_clock::now() < until) {
        HandleHttpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(events().empty());
    const EventMap progress = events()[0].map;
    EXPECT_EQ(progress.at("status"), "1");
    EXPECT_EQ(progress.at("contentLength"), "10");
    EXPECT_EQ(progress.at("url"), server_.Url("/slow"));
    EXPECT_EQ(progress.count("http_status"), 0u);
    EXPECT_LE(std::stoi(progress.at("sizeDownloaded")), 5);
    server_.Release();
    const Event done = Await(id);
    EXPECT_EQ(done.map.at("result"), "0123456789");
}

TEST_F(Http, ANinthRequestWaitsAndTheOldestWaitingStartsFirst) {
    std::vector<double> held;
    for (int i = 0; i < 8; ++i) held.push_back(Number("http_get", {Url("/hold")}));
    const double ninth = Number("http_get", {Url("/text")});
    const double tenth = Number("http_post_string", {Url("/text"), Str("x")});
    EXPECT_EQ(HttpTransport_RunningCount(), 8);
    EXPECT_EQ(StatusOf(int32_t(ninth)), ASYNC_STATUS_WAIT_GET);
    EXPECT_EQ(StatusOf(int32_t(tenth)), ASYNC_STATUS_WAIT_POST);

    server_.Release(1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (StatusOf(int32_t(ninth)) == ASYNC_STATUS_WAIT_GET && std::chrono::steady_clock::now() < until) {
        HandleHttpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_NE(StatusOf(int32_t(ninth)), ASYNC_STATUS_WAIT_GET);
    EXPECT_EQ(StatusOf(int32_t(tenth)), ASYNC_STATUS_WAIT_POST) << "one freed thread, the oldest waiting takes it";
    server_.Release();
    EXPECT_EQ(Await(ninth).map.at("result"), "hello");
    EXPECT_EQ(Await(tenth).map.at("result"), "hello");
    for (double id : held) EXPECT_EQ(Await(id).map.at("result"), "held");
}

TEST_F(Http, BodiesPastTheFirstBlockArriveWhole) {
    // With and without an announced length, into empty buffers.
    for (const char* path : {"/bytes/300000", "/stream/300000"}) {
        SCOPED_TRACE(path);
        HeldValue buffer = Call("buffer_create", {Real(1), Real(1), Real(1)});
        const double id = Number("http_request", {Url(path), Str("GET"), Real(-1), RValue(buffer)});
        const Event e = Await(id);
        EXPECT_EQ(e.map.at("status"), "0");
        EXPECT_EQ(e.map.at("sizeDownloaded"), "300000");
        EXPECT_EQ(e.map.at("contentLength"), "300000");
        EXPECT_EQ(e.map.at("result"), "300000");
        IBuffer* b = Buffer_Get(int32_t(RefValue_Index(buffer.i64)));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b->data), b->usedSize), LoopbackHttpServer::Bytes(300000));
    }
}

TEST_F(Http, ABufferResultLandsAtItsPositionAndHoldsTheBuffer) {
    HeldValue buffer = Call("buffer_create", {Real(4), Real(1), Real(1)});
    Number("buffer_seek", {RValue(buffer), Real(0), Real(3)});
    const double id = Number("http_request", {Url("/text"), Str("GET"), Real(-1), RValue(buffer)});
    EXPECT_NE(Error("buffer_delete", {RValue(buffer)}), "") << "held until the event";
    const Event e = Await(id);
    EXPECT_EQ(e.map.at("result"), "8") << "three bytes in, then five";
    IBuffer* b = Buffer_Get(int32_t(RefValue_Index(buffer.i64)));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->position, 8u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->data) + 3, 5), "hello");
    EXPECT_EQ(Error("buffer_delete", {RValue(buffer)}), "") << "let go after the event";
}

// What the server receives for a header map and a body.
struct HeaderCase {
    const char* name;
    const char* lengthKey;  // null: none
    const char* lengthValue;
    bool textBody;
    size_t bodySent;
    const char* lengthSent;
};

TEST_F(Http, HeaderMapsAndBodyLengths) {
    const HeaderCase cases[] = {
        {"exact key shortens a buffer body", "Content-Length", "4", false, 4, "4"},
        {"any case shortens it too", "content-length", "4", false, 4, "4"},
        {"a negative length is no limit", "Content-Length", "-5", false, 10, "10"},
        {"a text body goes whole", "Content-Length", "2", true, 10, "10"},
        {"no length header", nullptr, nullptr, false, 10, "10"},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        HeldValue map = Call("ds_map_create", {});
        Call("ds_map_add", {RValue(map), Str("X-Game"), Str("drift")});
        if (c.lengthKey) Call("ds_map_add", {RValue(map), Str(c.lengthKey), Str(c.lengthValue)});
        HeldValue buffer = Call("buffer_create", {Real(16), Real(1), Real(1)});
        for (int i = 0; i < 10; ++i) Call("buffer_write", {RValue(buffer), Real(1), Real('0' + i)});
        const size_t before = server_.RequestCount();
        const double id = Number("http_request", {Url("/echo"), Str("PUT"), RValue(map),
                                                  c.textBody ? Str("0123456789") : RValue(buffer)});
        Await(id);
        ASSERT_EQ(server_.RequestCount(), before + 1);
        const LoopbackHttpServer::Request r = server_.Requests().back();
        EXPECT_EQ(r.method, "PUT");
        EXPECT_EQ(r.body, std::string("0123456789").substr(0, c.bodySent));
        ASSERT_NE(r.Header("Content-Length"), nullptr);
        EXPECT_EQ(*r.Header("Content-Length"), c.lengthSent);
        ASSERT_NE(r.Header("X-Game"), nullptr);
        EXPECT_EQ(*r.Header("X-Game"), "drift");
        int lengths = 0;
        for (const auto& h : r.headers) lengths += strcasecmp(h.first.c_str(), "Content-Length") == 0;
        EXPECT_EQ(lengths, 1) << "one length, the body's";
        Call("ds_map_destroy", {RValue(map)});
    }
}

TEST_F(Http, ALineBreakInAHeaderRefusesTheRequest) {
    for (const char* value : {"a\r\nX-Injected: 1", "a\nb"}) {
        HeldValue map = Call("ds_map_create", {});
        Call("ds_map_add", {RValue(map), Str("X-Game"), Str(value)});
        ConsoleCapture capture;
        EXPECT_EQ(Number("http_request", {Url("/echo"), Str("GET"), RValue(map), Str("")}), -1);
        EXPECT_TRUE(capture.contains("refused")) << capture.all();
        Call("ds_map_destroy", {RValue(map)});
    }
    EXPECT_EQ(Number("http_request", {Url("/echo"), Str("GET /x HTTP/1.1\r\n"), Real(-1), Str("")}), -1);
    EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(Http, AMethodAndACookieGoAsGiven) {
    HeldValue map = Call("ds_map_create", {});
    Call("ds_map_add", {RValue(map), Str("cookie"), Str("k=v")});
    const double id = Number("http_request", {Url("/echo"), Str("DELETE"), RValue(map), Real(-1)});
    const Event e = Await(id);
    EXPECT_EQ(e.map.at("result").rfind("DELETE /echo\n", 0), 0u);
    EXPECT_NE(e.map.at("result").find("cookie: k=v\n"), std::string::npos) << e.map.at("result");
    Call("ds_map_destroy", {RValue(map)});
}

TEST_F(Http, AFailedConnectionReportsItsErrorAndKeepsTheFile) {
    // A port that was open a moment ago and is closed now.
    std::string url;
    {
        LoopbackHttpServer gone;
        url = gone.Url("/text");
    }
    Put(area_ + "keep.txt", "precious");
    ConsoleCapture capture;
    const double get = Number("http_get", {Str(url.c_str())});
    const double file = Number("http_get_file", {Str(url.c_str()), Str("keep.txt")});
    const Event g = Await(get);
    EXPECT_EQ(g.map.at("status"), "-1");
    EXPECT_EQ(g.map.at("http_status"), "0") << "no response, so no success";
    EXPECT_EQ(g.map.at("result"), "");
    EXPECT_TRUE(capture.contains("HttpError:InternetConnect: ")) << capture.all();
    const Event f = Await(file);
    EXPECT_EQ(f.map.at("status"), "-1") << "a failed download is not a success";
    EXPECT_EQ(f.map.at("http_status"), "0");
    EXPECT_EQ(ReadFile(area_ + "keep.txt"), "precious");
}

TEST_F(Http, ABodyPastTheLimitEndsItsRequestWithLittleKept) {
    const std::string limit = std::to_string(HTTP_BODY_LIMIT);
    const std::string over = std::to_string(HTTP_BODY_LIMIT + 1);
    const struct {
        std::string path;
        bool whole;
    } cases[] = {
        {"/bytes/" + limit, true},
        {"/bytes/" + over, false},  // announced
        {"/stream/" + over, false},
        {"/endless", false},
        {"/endless-chunked", false},
        {"/huge", false},  // announces 10 GiB
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ConsoleCapture capture;
        // Into a growing buffer, whose event says how much was kept; as text.
        HeldValue buffer = Call("buffer_create", {Real(1), Real(1), Real(1)});
        const double intoBuffer = Number("http_request", {Url(c.path), Str("GET"), Real(-1), RValue(buffer)});
        const double asText = Number("http_get", {Url(c.path)});
        const Event b = Await(intoBuffer);
        EXPECT_EQ(b.map.at("status"), c.whole ? "0" : "-1");
        EXPECT_EQ(b.map.at("http_status"), "200");
        EXPECT_LE(std::stoll(b.map.at("sizeDownloaded")), HTTP_BODY_LIMIT);
        if (c.whole) {
            EXPECT_EQ(b.map.at("sizeDownloaded"), limit);
        }
        EXPECT_EQ(Await(asText).map.at("status"), c.whole ? "0" : "-1");
        EXPECT_EQ(capture.contains("HttpError:InternetReadFile: the response body is longer than " + limit + " bytes"),
                  !c.whole)
            << capture.all();
        Call("buffer_delete", {RValue(buffer)});
    }
}

TEST_F(Http, AFileDownloadGoesToItsFileAsItArrivesAndReplacesItWhole) {
    // Past what a request keeps in memory, in two halves with a pause between.
    const int32_t half = HTTP_BODY_LIMIT / 2 + 1;
    Put(area_ + "dl/got.bin", "precious");
    const double id = Number("http_get_file", {Url("/halves/" + std::to_string(half)), Str("dl/got.bin")});
    EXPECT_LE(CapacityWhenReceived(id, half), HTTP_DATA_BLOCK) << "the body is not held in memory";
    EXPECT_EQ(ReadFile(area_ + "dl/got.bin"), "precious") << "replaced only when whole";
    server_.Release();
    const Event e = Await(id);
    EXPECT_EQ(e.map.at("status"), "0");
    const std::string halfBytes = LoopbackHttpServer::Bytes(size_t(half));
    EXPECT_TRUE(ReadFile(area_ + "dl/got.bin") == halfBytes + halfBytes);
    EXPECT_EQ(Names(area_ + "dl"), std::vector<std::string>{"got.bin"}) << "no temporary left";
}

TEST_F(Http, AFailedDownloadLeavesNoFileAndKeepsTheOldOne) {
    Put(area_ + "keep.txt", "precious");
    // Cut off midway; announced longer than a file may be.
    for (const char* path : {"/cut", "/huge"}) {
        SCOPED_TRACE(path);
        const double kept = Number("http_get_file", {Url(path), Str("keep.txt")});
        const double fresh = Number("http_get_file", {Url(path), Str("fresh.txt")});
        EXPECT_EQ(Await(kept).map.at("status"), "-1");
        EXPECT_EQ(Await(fresh).map.at("status"), "-1");
        EXPECT_EQ(ReadFile(area_ + "keep.txt"), "precious");
        EXPECT_EQ(Names(area_), std::vector<std::string>{"keep.txt"});
    }
    // The game ends while a download is under way.
    const double id = Number("http_get_file", {Url("/halves/100"), Str("late.txt")});
    CapacityWhenReceived(id, 100);
    AsyncRequests_Shutdown();
    EXPECT_EQ(Names(area_), std::vector<std::string>{"keep.txt"});
}

TEST_F(Http, StatusAndRedirects) {
    const Event missing = Await(Number("http_get", {Url("/status/404")}));
    EXPECT_EQ(missing.map.at("http_status"), "404");
    EXPECT_EQ(missing.map.at("status"), "0");
    EXPECT_EQ(missing.map.at("result"), "status 404");
    const Event moved = Await(Number("http_get", {Url("/redirect")}));
    EXPECT_EQ(moved.map.at("http_status"), "200");
    EXPECT_EQ(moved.map.at("result"), "hello");
    EXPECT_EQ(moved.headers.at("X-Dup"), "first") << "the headers of the final response";
}

TEST_F(Http, ConnectTimeoutIsClampedAndCrossOriginIsEmpty) {
    const struct {
        double set;
        int32_t got;
    } cases[] = {{0, 1}, {-7, 1}, {10000000, 600000}, {2500, 2500}};
    for (const auto& c : cases) {
        Call("http_set_connect_timeout", {Real(c.set)});
        HeldValue r = Call("http_get_connect_timeout", {});
        EXPECT_EQ(RValue_GetKind(&r), uint32_t(KIND_INT32));
        EXPECT_EQ(r.i32, c.got) << c.set;
    }
    EXPECT_EQ(Text("http_get_request_crossorigin", {}), "");
}

}  // namespace
