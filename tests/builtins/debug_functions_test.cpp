// The debug output builtins: formatted messages, long texts in pieces, the
// argument checks of show_debug_message_ext, and the overlay switches.
#include "runner/builtins/debug_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/core/array.h"
#include "runner/data/command_line.h"
#include "support/builtin_call.h"
#include "support/capture.h"
#include "support/runtime_state.h"
#include "support/values.h"

namespace {

class DebugBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        DebugFunctions_Register();
        DebugOverlay_Reset();
        g_RunSettings.debugOverlayFlags = 0;
    }
    void TearDown() override {
        DebugOverlay_Reset();
        g_RunSettings.debugOverlayFlags = 0;
        RuntimeState_Reset();
    }
    // What a call printed, its pieces joined by "|".
    static std::string Printed(const char* name, std::vector<RValue> args, std::string* error = nullptr) {
        ConsoleCapture capture;
        CallBuiltinReportingValues(name, std::move(args), error);
        std::string out;
        for (const std::string& l : capture.lines()) out += (out.empty() ? "" : "|") + l;
        return out;
    }
};

TEST_F(DebugBuiltins, MessagesAndTheirPlaceholders) {
    HeldValue two{};
    RValue_CreateRealArray(&two, 2, 1.0, 7.0);
    struct {
        const char* name;
        std::vector<RValue> args;
        const char* printed;
    } cases[] = {
        {"show_debug_message", {Str("a{0}b{1}"), Real(1), Str("x")}, "a1bx\n"},
        {"show_debug_message", {Str("{0}")}, "{0}\n"},
        {"show_debug_message", {Real(5)}, "5\n"},
        {"show_debug_message", {Str("{{{0}}}"), Real(3)}, "{3}\n"},
        {"show_debug_message_ext", {Str("<{1}:{0}>"), two}, "<7:1>\n"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(Printed(c.name, c.args), c.printed) << c.name;
        // The table's strings are its own; `two` goes with its holder.
        for (RValue& a : c.args)
            if (RValue_GetKind(&a) == KIND_STRING) RValue_Release(&a);
    }
}

TEST_F(DebugBuiltins, ExtChecksItsArgumentKinds) {
    HeldValue one{};
    RValue_CreateRealArray(&one, 1, 1.0);
    std::string error;
    Printed("show_debug_message_ext", {Real(1), one}, &error);
    EXPECT_NE(error.find("show_debug_message_ext :: argument 0 is not a string"), std::string::npos) << error;
    HeldValue format = Str("{0}"), notArray = Str("x");
    Printed("show_debug_message_ext", {format, notArray}, &error);
    EXPECT_NE(error.find("show_debug_message_ext :: argument 1 is not an array"), std::string::npos) << error;
}

TEST_F(DebugBuiltins, LongTextsGoOutIn1023BytePieces) {
    const struct {
        size_t length;
        std::vector<size_t> pieces;  // the last one carries the line end
    } cases[] = {
        {1024, {1024}},
        {1025, {1023, 2}},
        {2500, {1023, 1023, 454}},
        {2047, {1023, 1023, 1}},
    };
    for (const auto& c : cases) {
        const std::string text(c.length, 'q');
        ConsoleCapture capture;
        ShowDebugMessageText(text.c_str());
        ASSERT_EQ(capture.lines().size(), c.pieces.size()) << c.length;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const bool last = i + 1 == c.pieces.size();
            EXPECT_EQ(capture.lines()[i].size(), c.pieces[i] + (last ? 1 : 0)) << c.length << " piece " << i;
            EXPECT_EQ(capture.lines()[i].back() == '\n', last) << c.length << " piece " << i;
        }
    }
}

TEST_F(DebugBuiltins, OverlaySwitches) {
    auto overlay = [](std::vector<RValue> args) { Printed("show_debug_overlay", args); };
    overlay({Bool(true)});
    EXPECT_EQ(g_RunSettings.debugOverlayFlags, kDebugWindowOverlay | kDebugWindowFrameRate);
    EXPECT_EQ(g_RunSettings.debugOverlayCollapsed, kDebugWindowOverlay | kDebugWindowFrameRate) << "frame rate shown minimised";
    overlay({Bool(true), Bool(false)});
    EXPECT_EQ(g_RunSettings.debugOverlayCollapsed & kDebugWindowFrameRate, 0u);
    overlay({Bool(true), Kind(KIND_UNDEFINED), Real(10), Real(-3), Bool(false), Real(2)});
    EXPECT_EQ(g_DebugOverlay.scale, 4.0f);
    EXPECT_EQ(g_DebugOverlay.alpha, 0.0f);
    EXPECT_FALSE(g_DebugOverlay.gamepadInput);
    EXPECT_EQ(g_DebugOverlay.gamepadIndex, 2);
    overlay({Bool(true), Kind(KIND_UNDEFINED), Real(0.1)});
    EXPECT_EQ(g_DebugOverlay.scale, 0.5f);
    EXPECT_TRUE(g_DebugOverlay.gamepadInput) << "reset when not given";
    EXPECT_EQ(g_DebugOverlay.gamepadIndex, -1);

    Printed("show_debug_log", {Bool(true)});
    overlay({Bool(false)});
    EXPECT_EQ(g_RunSettings.debugOverlayFlags, kDebugWindowFrameRate | kDebugWindowLog)
        << "closing the overlay leaves its windows' bits";
    std::vector<RValue> none;
    EXPECT_EQ(RealOf(CallBuiltin("is_debug_overlay_open", none)), 0);
    Printed("show_debug_log", {Bool(true)});
    EXPECT_EQ(RealOf(CallBuiltin("is_debug_overlay_open", none)), 1);
    Printed("show_debug_log", {Bool(false)});
    EXPECT_EQ(g_RunSettings.debugOverlayFlags, kDebugWindowFrameRate);
}

}  // namespace
