// The analytics client end to end in one process: tally_init, tally_track
// and tally_flush as the game calls them, requests to a recorder on loopback,
// their results through the daemon's asynchronous HTTP event, the flush
// timer on handed time, and the faults mended: the game's random numbers
// left alone, the queue bound and the attempt cap for pushed-back events, the
// key kept off plain http to other machines, and delivery kept home unless
// the address is loopback or the switch says otherwise.
#include <json-c/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "lib/analytics/analytics_fixture.h"

using namespace analytics;

namespace {

// A loopback port nothing listens on.
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The member names of a json-c object, in order.
std::vector<std::string> Keys(json_object* o) {
    std::vector<std::string> keys;
    json_object_object_foreach(o, key, value) {
        (void)value;
        keys.push_back(key);
    }
    return keys;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST_F(AnalyticsTest, SixtyEventsLeaveAsBatchesOf25And25And10WithTheirHeadersAndBody) {
    LoopbackHttpServer server;
    Start();
    Init(server.Url("/status/204"));
    for (int i = 0; i < 60; ++i) Track("event " + std::to_string(i));
    for (int i = 0; i < 3; ++i) CallGlobal(v_tally_flush);
    Settle();
    EXPECT_EQ(QueueLength(), 0);

    // The three requests run side by side: the recorder may read them in any
    // order, so they are put back in the order of their first events.
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    auto firstIndex = [](const LoopbackHttpServer::Request& r) {
        const size_t at = r.body.find("\"event ");
        return at == std::string::npos ? -1 : std::atoi(r.body.c_str() + at + 7);
    };
    std::sort(requests.begin(), requests.end(),
              [&](const auto& a, const auto& b) { return firstIndex(a) < firstIndex(b); });
    const size_t sizes[] = {25, 25, 10};
    const std::string session = Text(Member(Client(), v_sessionID));
    int next = 0;
    for (size_t r = 0; r < 3; ++r) {
        const auto& request = requests[r];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/status/204/api/v0/events");
        ASSERT_TRUE(request.Header("Content-Type"));
        EXPECT_EQ(*request.Header("Content-Type"), "application/json");
        ASSERT_TRUE(request.Header("App-Key"));
        EXPECT_EQ(*request.Header("App-Key"), "A-US-0123456789");
        json_object* body = json_tokener_parse(request.body.c_str());
        ASSERT_TRUE(body && json_object_is_type(body, json_type_array)) << request.body;
        ASSERT_EQ(json_object_array_length(body), sizes[r]);
        for (size_t i = 0; i < sizes[r]; ++i) {
            json_object* event = json_object_array_get_idx(body, i);
            // The members in the order json_stringify gives: compared as sets.
            EXPECT_EQ(Sorted(Keys(event)), Sorted({"timestamp", "sessionId", "eventName", "systemProps", "props"}));
            EXPECT_EQ(json_object_get_string(json_object_object_get(event, "eventName")),
                      "event " + std::to_string(next++));
            EXPECT_EQ(json_object_get_string(json_object_object_get(event, "sessionId")), session);
            json_object* system = json_object_object_get(event, "systemProps");
            EXPECT_EQ(Sorted(Keys(system)),
                      Sorted({"locale", "osName", "osVersion", "deviceModel", "isDebug", "appVersion", "sdkVersion"}));
            EXPECT_TRUE(json_object_is_type(json_object_object_get(system, "isDebug"), json_type_boolean));
            EXPECT_STREQ(json_object_get_string(json_object_object_get(system, "sdkVersion")), "kv-tally@1.0.0");
            EXPECT_TRUE(json_object_is_type(json_object_object_get(event, "props"), json_type_object));
        }
        json_object_put(body);
    }
}

// Each final result of a real request on loopback, through the daemon.
TEST_F(AnalyticsTest, ResultsAcknowledgeDropOrPushBackTheBatch) {
    LoopbackHttpServer server;
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort());
    const struct {
        std::string base;
        double queuedAfter;  // 1: pushed back
        const char* message;
    } cases[] = {
        {server.Url("/status/204"), 0, "succeeded and acknowledged."},
        {server.Url("/status/404"), 0, "Tally request failed with client error 404, dropping events."},
        {server.Url("/status/408"), 1, "repushing events."},
        {server.Url("/status/429"), 1, "repushing events."},
        {server.Url("/status/503"), 1, "repushing events."},
        // A request that never connected has no HTTP status: not a success.
        {refused, 1, "failed (status=-1, http_status=0), repushing events."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        TearDown();
        SetUp();
        Start();
        Init(c.base, "is_debug", true);
        Track("one");
        ConsoleCapture capture;
        CallGlobal(v_tally_flush);
        EXPECT_EQ(QueueLength(), 0);
        Settle();
        EXPECT_EQ(QueueLength(), c.queuedAfter);
        EXPECT_TRUE(capture.contains(c.message)) << capture.all();
    }
}

// Results the runner gives besides a final HTTP status, put in async_load
// for a batch in flight: only final ones settle it.
TEST_F(AnalyticsTest, TheDaemonReadsStatusAndHttpStatusAsDocumented) {
    Start();
    Init("http://127.0.0.1:9/");  // makes the daemon; nothing is sent here
    const struct {
        const char* name;
        std::vector<std::pair<const char*, double>> entries;  // besides "id"
        double queuedAfter;
        double inFlightAfter;
    } cases[] = {
        {"not final", {{"status", 1}}, 0, 1},
        {"done without an HTTP status", {{"status", 0}}, 0, 0},
        {"failed without an HTTP status", {{"status", -1}}, 1, 0},
        {"neither key", {}, 1, 0},
        {"a redirect left as is", {{"status", 0}, {"http_status", 302}}, 1, 0},
        {"a client error", {{"status", 0}, {"http_status", 400}}, 0, 0},
        // The server answered 200 before the body broke off: it has the batch.
        {"failed after a 200 arrived", {{"status", -1}, {"http_status", 200}}, 0, 0},
        {"an HTTP status alone", {{"http_status", 204}}, 0, 0},
    };
    for (const auto& c : cases) try {
            SCOPED_TRACE(c.name);
            kvl::Value client = Client();
            kvl::Value sending = Member(client, v_sendingEvents);
            kvl::Value queue = Member(client, v_eventQueue);
            Builtin("array_resize", queue, 0);
            kvl::Value tries = Member(client, v_eventTries);
            Builtin("array_resize", tries, 0);
            Builtin("variable_struct_set", sending, kvl::String("77"), Array(Struct("eventName", kvl::String("x"))));
            kvl::Value map = Builtin("ds_map_create");
            Builtin("ds_map_add", map, kvl::String("id"), 77);
            for (const auto& [key, value] : c.entries) Builtin("ds_map_add", map, kvl::String(key), value);
            g_AsyncLoadMap = map.AsInt();
            PerformEventAll(EVENT_OTHER, ASYNC_EVENT_HTTP);
            g_AsyncLoadMap = -1;
            Builtin("ds_map_destroy", map);
            EXPECT_EQ(QueueLength(), c.queuedAfter);
            EXPECT_EQ(InFlight(), c.inFlightAfter);
            Builtin("variable_struct_remove", sending, kvl::String("77"));
        } catch (const kvl::Exception& e) {
            FAIL() << ErrorText(e.value);
        }
}

TEST_F(AnalyticsTest, TheQueueBoundHoldsForPushedBackEventsAndAnEventIsGivenUpAfterItsAttempts) {
    LoopbackHttpServer server;
    Start();
    Init(server.Url("/status/503"));
    for (int i = 0; i < kQueueLimit + 1; ++i) Track("e" + std::to_string(i));
    EXPECT_EQ(QueueLength(), kQueueLimit);
    kvl::Value first = Builtin("array_get", Member(Client(), v_eventQueue), 0);
    EXPECT_EQ(Text(Member(first, v_eventName)), "e1");

    CallGlobal(v_tally_flush);
    for (int i = 0; i < kBatchLimit; ++i) Track("late");
    EXPECT_EQ(QueueLength(), kQueueLimit);
    Settle();  // 503: the batch comes back while the queue is full
    EXPECT_EQ(QueueLength(), kQueueLimit);

    // A batch that keeps failing is given up after kMaxAttempts deliveries.
    TearDown();
    SetUp();
    Start();
    Init(server.Url("/status/503"));
    Track("doomed");
    ConsoleCapture capture;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(QueueLength(), 1);
        CallGlobal(v_tally_flush);
        Settle();
    }
    EXPECT_EQ(QueueLength(), 0);
    EXPECT_EQ(server.RequestCount(), size_t(kMaxAttempts) + 1);
    EXPECT_TRUE(capture.contains("Tally gave up 1 events after 5 failed deliveries.")) << capture.all();
}

TEST_F(AnalyticsTest, TheFlushTimerSendsOnTheTimeItIsGiven) {
    LoopbackHttpServer server;
    Start();
    Init(server.Url("/status/204"), "flush_interval", 10);
    Track("timed");
    PassTime(9'000'000);
    EXPECT_EQ(InFlight(), 0);
    PassTime(1'000'000);
    EXPECT_EQ(InFlight(), 1);
    Settle();
    EXPECT_EQ(server.RequestCount(), 1u);
    Track("again");
    PassTime(10'000'000);  // it repeats
    Settle();
    EXPECT_EQ(server.RequestCount(), 2u);
}

TEST_F(AnalyticsTest, InitTwiceLeavesOneDaemonAndOneTimerAndBadKeysLeaveNeither) {
    LoopbackHttpServer server;
    Start();
    const int32_t daemon = Builtin("asset_get_index", kvl::String(kDaemonObject)).AsInt();
    ASSERT_GE(daemon, 0);
    const int32_t timersBefore = TimeSource_Count();

    const kvl::Value badKeys[] = {kvl::String(""), kvl::String("   "), kvl::Value(5), kvl::Value()};
    for (const kvl::Value& key : badKeys) {
        ConsoleCapture capture;
        CallGlobal(v_tally_init, key);
        EXPECT_EQ(capture.lines().size(), 1u) << capture.all();
        EXPECT_TRUE(capture.contains("Tally Error: Invalid App Key provided to tally_init.")) << capture.all();
    }
    EXPECT_EQ(Builtin("instance_number", daemon).AsReal(), 0);
    EXPECT_EQ(TimeSource_Count(), timersBefore);

    {
        ConsoleCapture capture;
        Init(server.Url("/status/204"), "flush_interval", 5);
        CallGlobal(v_tally_init, kvl::String("A-EU-9999999999"), Struct("flush_interval", 3));
        EXPECT_TRUE(capture.contains("Tally daemon initialized.")) << capture.all();
        EXPECT_TRUE(capture.contains("Welcome to use kv-tally@1.0.0! Tally initialized.")) << capture.all();
    }
    EXPECT_EQ(Builtin("instance_number", daemon).AsReal(), 1);
    EXPECT_EQ(TimeSource_Count(), timersBefore + 1);
    EXPECT_EQ(Text(Member(Client(), v_appKey)), "A-EU-9999999999");
    EXPECT_EQ(Member(Client(), v_flushInterval).AsReal(), 3);
}

TEST_F(AnalyticsTest, SessionIdsAreDigitsAndLeaveTheGamesRandomNumbersAlone) {
    Start();
    EXPECT_TRUE(std::regex_match(Text(Member(Client(), v_sessionID)), std::regex("[0-9]{11,18}")));

    auto draws = [&] {
        std::vector<double> out;
        for (int i = 0; i < 5; ++i) out.push_back(Builtin("irandom", 1000000).AsReal());
        return out;
    };
    Builtin("random_set_seed", 7);
    const std::vector<double> plain = draws();
    Builtin("random_set_seed", 7);
    Builtin("@@NewKVLObject@@", Global(v___TallyClient));
    EXPECT_EQ(draws(), plain);
}

TEST_F(AnalyticsTest, TheEndpointIsTheBaseUrlWithTheEventsPath) {
    LoopbackHttpServer server;
    const struct {
        std::string base;
        const char* path;
    } cases[] = {
        {server.Url("/status/204"), "/status/204/api/v0/events"},
        {server.Url("/status/204/"), "/status/204/api/v0/events"},
        {server.Url("/status/204/api/v0/events?v=2"), "/status/204/api/v0/events?v=2"},
    };
    Start();
    for (const auto& c : cases) {
        Init(c.base);
        Track("x");
        CallGlobal(v_tally_flush);
        Settle();
        ASSERT_FALSE(server.Requests().empty());
        EXPECT_EQ(server.Requests().back().path, c.path);
    }
}

// The service's own endpoints are not loopback: without the switch the batch
// stays home and goes, with one line; "off" keeps even loopback home.
TEST_F(AnalyticsTest, DeliveryStaysHomeUnlessTheAddressIsLoopbackOrTheSwitchIsOn) {
    LoopbackHttpServer server;
    Start();
    const struct {
        const char* key;
        std::string base;  // empty: none configured
        const char* sw;    // the switch, or null
        const char* printed;
    } cases[] = {
        {"A-EU-0123456789", "", nullptr, "Tally: delivery is off for this address, 2 events dropped"},
        {"A-SH-0123456789", "", nullptr, "Tally warning: Detected A-SH- type App Key"},
        {"A-US-0123456789", server.Url("/status/204"), "off", "Tally: delivery is off for this address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        if (c.sw) setenv(kDeliverySwitch, c.sw, 1);
        CallGlobal(v_tally_init, kvl::String(c.key), Struct("base_url", kvl::String(c.base.c_str())));
        Track("a");
        Track("b");
        ConsoleCapture capture;
        CallGlobal(v_tally_flush);
        EXPECT_EQ(QueueLength(), 0);
        EXPECT_EQ(InFlight(), 0);
        EXPECT_TRUE(capture.contains(c.printed)) << capture.all();
        unsetenv(kDeliverySwitch);
    }
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(AnalyticsTest, ConfigurationKeysAndThePlainHttpRefusal) {
    Start();
    kvl::Value client = Client();
    auto apply = [&](kvl::Value config) { CallOn(client.AsObject(), kvl_Script___TallyClient_apply_config, config); };

    apply(Struct("max_batch_size", 100, "app_version", 2, "is_debug", 1));
    EXPECT_EQ(Member(client, v_maxBatchSize).AsReal(), 25);
    EXPECT_EQ(Text(Member(client, v_appVersion)), "2");
    EXPECT_EQ(Member(client, v_isDebug).Kind(), uint32_t(KIND_BOOL));

    const struct {
        const char* url;
        bool taken;
    } urls[] = {
        {"https://collector.example/", true}, {"http://localhost:8080", true},
        {"HTTP://collector.example", false},  {"http://127.0.0.1.collector.example/", false},
        {"http://user@127.0.0.1/", true},
    };
    for (const auto& u : urls) {
        SCOPED_TRACE(u.url);
        Builtin("variable_struct_set", client, kvl::String("baseURL"), kvl::String(""));
        ConsoleCapture capture;
        apply(Struct("base_url", kvl::String(u.url)));
        EXPECT_EQ(Text(Member(client, v_baseURL)), u.taken ? u.url : "");
        EXPECT_EQ(capture.contains("refused: plain http:// to another machine"), !u.taken) << capture.all();
    }

    // A batch size of 0 sends nothing, ever.
    LoopbackHttpServer server;
    Init(server.Url("/status/204"), "max_batch_size", 0);
    Track("x");
    CallGlobal(v_tally_flush);
    EXPECT_EQ(InFlight(), 0);
    EXPECT_EQ(QueueLength(), 1);
}

TEST(AnalyticsAddresses, LoopbackIsThisMachineOnly) {
    const struct {
        const char* url;
        bool loopback;
    } cases[] = {
        {"http://127.0.0.1:99/x", true},
        {"https://127.10.0.3/", true},
        {"http://localhost/", true},
        {"http://LOCALHOST:1", true},
        {"http://[::1]:8080/", true},
        {"http://u:p@127.0.0.1/", true},
        {"http://127.0.0.1.evil.example/", false},
        {"http://128.0.0.1/", false},
        {"http://127.0.0/", false},
        {"http://127.0.0.256/", false},
        {"ftp://127.0.0.1/", false},
        {"http://evil.example/?127.0.0.1", false},
        {"http://localhost.evil.example/", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsLoopbackUrl(c.url), c.loopback) << c.url;
}
