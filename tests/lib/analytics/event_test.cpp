// One analytics event: its UTC stamp whatever timezone the game set, the
// properties it keeps, the locale it reports and what it takes from the
// client (or its defaults without one).
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <regex>

#include "lib/analytics/analytics_fixture.h"

using namespace analytics;

namespace {
std::string IsoOf(time_t t) {
    tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &parts);
    return text;
}

struct ScopedTimezone {
    explicit ScopedTimezone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved = old, had = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimezone() {
        if (had) setenv("TZ", saved.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    std::string saved;
    bool had = false;
};

const char* g_language = "";
const char* g_region = "";
void Language(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_NewStringRef(&result, g_language); }
void Region(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_NewStringRef(&result, g_region); }
}  // namespace

TEST_F(AnalyticsTest, TheStampIsUtcWhateverTheGamesTimezone) {
    ScopedTimezone zone("Asia/Kathmandu");  // +5:45, never a whole hour off
    Start();
    for (double timezone : {0.0, 1.0}) {
        Builtin("date_set_timezone", timezone);
        const time_t before = std::time(nullptr);
        const std::string stamp = Text(Call(kvl_Script___TallyEvent_utc_timestamp_iso8601));
        const time_t after = std::time(nullptr);
        EXPECT_TRUE(stamp == IsoOf(before) || stamp == IsoOf(after)) << stamp << " at timezone " << timezone;
        EXPECT_EQ(Builtin("date_get_timezone").AsReal(), timezone);
    }
}

TEST_F(AnalyticsTest, PropsKeepOnlyFlatStringsNumbersAndBools) {
    Start();
    kvl::Value given =
        Struct("a", kvl::String("text"), "b", 3, "c", true, "d", Array(1), "e", Struct(), "f", Builtin("int64", 5));
    ConsoleCapture capture;
    kvl::Value props = Call(kvl_Script___TallyEvent_sanitize_props, given, true);
    kvl::Value names = Builtin("variable_struct_get_names", props);
    std::vector<std::string> kept;
    for (int i = 0; i < Builtin("array_length", names).AsInt(); ++i)
        kept.push_back(Text(Builtin("array_get", names, i)));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"a", "b", "c"}));
    for (const char* left : {"d", "e", "f"})
        EXPECT_TRUE(capture.contains(std::string("Tally ignored invalid prop '") + left +
                                     "'. Only flat string/number/bool values are allowed."))
            << capture.all();
    EXPECT_EQ(Builtin("variable_struct_names_count", given).AsReal(), 6);  // the caller's struct is untouched

    ConsoleCapture quiet;
    Call(kvl_Script___TallyEvent_sanitize_props, given, false);
    kvl::Value none = Call(kvl_Script___TallyEvent_sanitize_props, kvl::Value(), false);
    EXPECT_EQ(Builtin("variable_struct_names_count", none).AsReal(), 0);
    EXPECT_TRUE(quiet.lines().empty()) << quiet.all();
}

TEST_F(AnalyticsTest, TheLocaleJoinsLanguageAndRegion) {
    Start();
    Function_Replace("os_get_language", Language);
    Function_Replace("os_get_region", Region);
    const struct {
        const char* language;
        const char* region;
        const char* locale;
    } cases[] = {{"ZH", "cn", "zh-CN"}, {"zh", "", "zh"}, {"", "US", "en-US"}, {"", "", "en"}};
    for (const auto& c : cases) {
        g_language = c.language;
        g_region = c.region;
        EXPECT_EQ(Text(Call(kvl_Script___TallyEvent_get_locale_code)), c.locale) << c.language << "/" << c.region;
    }
}

// Built before the client exists, an event has the defaults; after, the
// client's values of that moment. The profile is worked out once.
TEST_F(AnalyticsTest, AnEventTakesTheClientsValuesAndTheMachinesProfile) {
    Start();
    kvl::Value saved = Client();
    kvl::Global(v___tallyClient) = kvl::Value();
    kvl::Value lone = Builtin("@@NewKVLObject@@", Global(v___TallyEvent), kvl::String("early"));
    kvl::Value loneProps = Member(lone, v_systemProps);
    EXPECT_EQ(Text(Member(lone, v_sessionId)), "");
    EXPECT_EQ(Member(loneProps, v_isDebug).Kind(), uint32_t(KIND_BOOL));
    EXPECT_FALSE(Member(loneProps, v_isDebug).AsBool());
    EXPECT_EQ(Text(Member(loneProps, v_appVersion)), "1.0.0");

    kvl::Global(v___tallyClient) = saved;
    Builtin("variable_struct_set", saved, kvl::String("appVersion"), kvl::String("2.5"));
    kvl::Value event = Builtin("@@NewKVLObject@@", Global(v___TallyEvent), kvl::String("late"), Struct("n", 1));
    kvl::Value system = Member(event, v_systemProps);
    EXPECT_EQ(Text(Member(event, v_sessionId)), Text(Member(saved, v_sessionID)));
    EXPECT_EQ(Text(Member(event, v_eventName)), "late");
    EXPECT_EQ(Text(Member(system, v_appVersion)), "2.5");
    EXPECT_TRUE(std::regex_match(Text(Member(event, v_timestamp)),
                                 std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.000Z")));
    // The profile comes from the platform layer, once per run.
    EXPECT_EQ(Text(Member(system, v_osName)), Text(Call(kvl_Script___TallyEvent_os_type_to_name)));
    EXPECT_FALSE(Text(Member(system, v_osVersion)).empty());
    EXPECT_FALSE(Text(Member(system, v_deviceModel)).empty());
    EXPECT_EQ(Text(Member(system, v_locale)), Text(Call(kvl_Script___TallyEvent_get_locale_code)));
    EXPECT_EQ(Text(Member(loneProps, v_osVersion)), Text(Member(system, v_osVersion)));
}
