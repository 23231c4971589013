// Runtime errors: the report and its context lines, the thrown exception
// struct, suppression, the fatal report, the error form, warnings, the
// last-chance handler and errors raised on other threads.
#include "runner/code/error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runner/base/console.h"
#include "runner/core/refstring.h"
#include "runner/world/object.h"
#include "support/capture.h"
#include "support/runtime_state.h"
#include "support/value_text.h"
#include "support/values.h"

namespace {

const RValue* Var(const RValue& structValue, const char* name) {
    const int32_t id = Variable_FindId(name);
    return id < 0 ? nullptr : structValue.obj->FindSlot(id);
}

std::vector<std::string> StackTraceOf(const RValue& e) {
    std::vector<std::string> out;
    const RValue* trace = Var(e, "stacktrace");
    for (int32_t i = 0; trace && i < RValue_ArrayLength(trace); ++i)
        out.push_back(StringText(Array_ElementPtr(trace->arr, i)));
    return out;
}

int g_endGameCalls = 0;
std::vector<std::string> g_forms;

class Errors : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        g_endGameCalls = 0;
        g_forms.clear();
    }
    void TearDown() override { RuntimeState_Reset(); }

    static void AddObject(int32_t index, const char* name) {
        auto* o = new CObject;
        o->SetName(name);
        o->index = index;
        ObjectTable_Insert(index, o);
    }
};

// ---- the report -----------------------------------------------------------------------------

TEST_F(Errors, ReportContextLinesByEventType) {
    AddObject(3, "obj_player");
    ErrorServices s{};
    s.eventName = [](int32_t type, int32_t subtype) { return type == 3 && subtype == 0 ? "Step Event" : "?"; };
    s.roomName = [](int32_t room) { return room == 2 ? "rm_title" : "?"; };
    s.timelineName = [](int32_t t) { return t == 5 ? "tl_intro" : "?"; };
    s.objectName = Object_GetName;
    Error_SetServices(s);

    // The report's part of the context: event type, subtype, object, room,
    // action, shader kind and name.
    const auto context = [](int32_t type, int32_t subtype, int32_t object, int32_t room, int32_t action,
                            bool fragment, const char* shader) {
        ErrorContext c;
        c.eventType = type;
        c.eventSubtype = subtype;
        c.objectIndex = object;
        c.room = room;
        c.actionNumber = action;
        c.fragmentShader = fragment;
        c.shaderName = shader;
        return c;
    };
    struct Case {
        ErrorContext context;
        const char* report;
    } cases[] = {
        {context(3, 0, 3, 0, 4, false, nullptr), "ERROR in action number 5\nof Step Event for object obj_player:\nboom\n"},
        {context(0, 0, 9, 0, 0, false, nullptr), "ERROR in action number 1\nof ? for object <undefined>:\nboom\n"},
        {context(-2, 0, 0, 2, 0, false, nullptr), "FATAL ERROR in Room Creation Code for room rm_title\n\n\nboom\n\n"},
        {context(-1, 0, 0, 0, 0, true, "sh_glow"),
         "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_glow\n\n\nboom\n\n"},
        {context(-1, 0, 0, 0, 0, false, "sh_glow"),
         "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_glow\n\n\nboom\n\n"},
        {context(100000, 30, 5, 0, 1, false, nullptr), "ERROR in action number 2\nat time step30 of time line tl_intro:\nboom\n"},
    };
    for (const Case& c : cases) {
        Error_ClearPending();
        g_ErrorContext = c.context;
        ConsoleCapture capture;
        Error_Raise("b%s", "oom");
        EXPECT_EQ(Error_GetLastErrorText(), std::string(c.report)) << c.context.eventType;
        EXPECT_TRUE(capture.contains(std::string("ERROR!!! :: ") + c.report)) << capture.all();
        EXPECT_STREQ(Error_LastText(), "boom");
        EXPECT_TRUE(Error_Pending());
        EXPECT_TRUE(Error_GetOccurred());
    }
}

TEST_F(Errors, ReportNamesTheRunningInterpretedCode) {
    struct Case {
        const char* name;
        int32_t line;
        const char* lineText;
        const char* tail;
        int32_t action;
    } cases[] = {
        {"kvl_Script_move", 7, "x += 1;", " at kvl_Script_move (line 7) - x += 1;\n", 3},
        {"kvl_Script_move", 7, nullptr, "at kvl_Script_move\n", 3},
        // An object event's number is the action number.
        {"kvl_Object_obj_a_Step_12", 1, nullptr, "at kvl_Object_obj_a_Step_12\n", 12},
    };
    static const Case* current;
    for (const Case& c : cases) {
        current = &c;
        ErrorServices s{};
        s.interpretedCode = [](int32_t* line, const char** text, const ScriptStackFrame** outer) {
            *outer = nullptr;
            *line = current->line;
            *text = current->lineText;
            return current->name;
        };
        Error_SetServices(s);
        Error_ClearPending();
        g_ErrorContext.actionNumber = 2;
        Error_Raise("bad");
        const std::string expected = "ERROR in action number " + std::to_string(c.action) +
                                     "\nof <undefined> for object <undefined>:\nbad\n" + c.tail;
        EXPECT_EQ(Error_GetLastErrorText(), expected);
    }
}

TEST_F(Errors, MessagesAreCutAtTheBufferAndTextIsNotFormattedAgain) {
    const std::string longText(3000, 'x');
    Error_Raise("%s", longText.c_str());
    EXPECT_EQ(std::strlen(Error_LastText()), 1023u);
    Error_ClearPending();
    Error_RaiseText("100%d done %s");
    EXPECT_STREQ(Error_LastText(), "100%d done %s");
}

// ---- throwing ----------------------------------------------------------------------------------

TEST_F(Errors, ThrowsTheExceptionStructWithTheStackTrace) {
    Error_SetThrowing(true);
    g_ErrorContext.actionNumber = 0;
    ScriptStackFrame outer, builtin, inner;
    StackTrace_Push(&outer, "kvl_Object_obj_a_Create_0", 4);
    StackTrace_Push(&builtin, "draw_text", -1);
    StackTrace_Push(&inner, "kvl_Script_helper", 12);
    ConsoleCapture capture;
    bool caught = false;
    try {
        Error_Raise("value %d is bad", 7);
    } catch (ZZKVLException& ex) {
        caught = true;
        const RValue& e = *Exception_ValueOf(&ex);
        ASSERT_EQ(RValue_GetKind(&e), uint32_t(KIND_OBJECT));
        EXPECT_STREQ(e.obj->className, "ZZKVLException");
        ASSERT_NE(e.obj->prototype, nullptr);
        EXPECT_STREQ(e.obj->prototype->className, "[[ZZKVLException]]");
        EXPECT_EQ(e.obj->prototype->objectKind, OBJECT_KIND_SHARED_PROTOTYPE);
        const RValue* toString = e.obj->prototype->FindSlot(Variable_FindId("toString"));
        ASSERT_NE(toString, nullptr);
        EXPECT_TRUE(ZZObjectBase::IsMethod(toString->obj));
        EXPECT_EQ(toString->flags, 6u);  // configurable and writable, not enumerable
        EXPECT_EQ(StringText(Var(e, "message")), "value 7 is bad");
        EXPECT_EQ(StringText(Var(e, "longMessage")), "ERROR in action number 1\nof <undefined> for object <undefined>:\nvalue 7 is bad\n");
        EXPECT_EQ(StringText(Var(e, "script")), "kvl_Script_helper");
        ASSERT_NE(Var(e, "line"), nullptr);
        EXPECT_EQ(Var(e, "line")->real, 0.0);
        EXPECT_EQ(StackTraceOf(e), (std::vector<std::string>{"kvl_Script_helper (line 12)", "draw_text",
                                                              "kvl_Object_obj_a_Create_0 (line 4)"}));
    }
    EXPECT_TRUE(caught);
    g_StackTraceHead = nullptr;
    // A caught error leaves no other trace.
    EXPECT_TRUE(capture.lines().empty()) << capture.all();
    EXPECT_FALSE(Error_Pending());
    EXPECT_FALSE(Error_GetOccurred());
    EXPECT_FALSE(Error_FatalShown());
    EXPECT_STREQ(Error_LastText(), "");
}

TEST_F(Errors, OutsideCompiledCodeTheScriptIsUnknown) {
    Error_SetThrowing(true);
    try {
        Error_Raise("x");
        FAIL() << "no throw";
    } catch (ZZKVLException& ex) {
        EXPECT_EQ(StringText(Var(*Exception_ValueOf(&ex), "script")), "unknown");
        EXPECT_TRUE(StackTraceOf(*Exception_ValueOf(&ex)).empty());
    }
}

TEST_F(Errors, SuppressedErrorsOnlySetThePendingFlag) {
    for (bool throwing : {false, true}) {
        Error_SetThrowing(throwing);
        Error_ClearPending();
        Error_SetSuppressed(true);
        ConsoleCapture capture;
        EXPECT_NO_THROW(Error_Raise("hidden %d", 1));
        EXPECT_TRUE(Error_Pending());
        EXPECT_STREQ(Error_LastText(), "");
        EXPECT_TRUE(capture.lines().empty());
        EXPECT_FALSE(Error_FatalShown());
        Error_SetSuppressed(false);
        // A code entry starts with the flag clear.
        Error_ClearPendingFlag();
        EXPECT_FALSE(Error_Pending());
    }
}

TEST_F(Errors, ThrownValuesCountTheirReferences) {
    RValue s;
    RValue_NewStringRef(&s, "thrown");
    try {
        Exception_Throw(s);
    } catch (ZZKVLException& ex) {
        EXPECT_EQ(StringText(Exception_ValueOf(&ex)), "thrown");
        EXPECT_EQ(RefString_GetRefCount(s.str), 2);
    }
    EXPECT_EQ(RefString_GetRefCount(s.str), 1);
    RValue_Release(&s);
}

// ---- the fatal report and the form -----------------------------------------------------------

TEST_F(Errors, TheFirstReportEndsTheGameAndLaterOnesShowNothing) {
    ErrorServices s{};
    s.endGame = [] { ++g_endGameCalls; };
    s.showErrorForm = [](const char* form) { g_forms.emplace_back(form); };
    Error_SetServices(s);
    ConsoleCapture capture;
    Error_Raise("first");
    Error_Raise("second");
    EXPECT_EQ(g_endGameCalls, 1);
    EXPECT_EQ(g_forms.size(), 1u);
    EXPECT_TRUE(Error_FatalShown());
    EXPECT_TRUE(capture.contains("first"));
    EXPECT_FALSE(capture.contains("second"));
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("first"), std::string::npos);
    // Cleared for another game, the next report shows again.
    Error_ClearPending();
    Error_Raise("third");
    EXPECT_EQ(g_endGameCalls, 2);
}

TEST_F(Errors, TheErrorIsPrintedBeforeTheFormWaits) {
    static ConsoleCapture* capture = nullptr;
    static bool printedFirst = false;
    ErrorServices s{};
    s.showErrorForm = [](const char*) { printedFirst = capture->contains("ERROR!!! :: ") && capture->contains("shown\n"); };
    Error_SetServices(s);
    ConsoleCapture lines;
    capture = &lines;
    Error_Raise("shown");
    capture = nullptr;
    EXPECT_TRUE(printedFirst) << lines.all();
}

TEST_F(Errors, HeadlessAndNoErrorsShowNoForm) {
    ErrorServices s{};
    s.showErrorForm = [](const char* form) { g_forms.emplace_back(form); };
    Error_SetServices(s);
    for (int mode = 0; mode < 2; ++mode) {
        Error_ClearPending();
        g_RunSettings.headless = mode == 0;
        g_RunSettings.noErrorForms = mode == 1;
        ConsoleCapture capture;
        Error_Raise("quiet");
        EXPECT_TRUE(g_forms.empty());
        EXPECT_TRUE(capture.contains("ERROR!!! :: "));
    }
}

TEST_F(Errors, FormTextBreaksLinesAndExpandsTabs) {
    const std::string head = "\r\n___________________________________________\r\n";
    struct Case {
        const char* text;
        const char* form;
    } cases[] = {
        {"a\tb", "a       b"},
        {"one\r\ntwo", "one\r\ntwo"},
        {"one\n\rtwo", "one\r\ntwo"},
        {"one\n\ntwo", "one\r\ntwo"},
        {"one\rtwo\n", "one\r\ntwo\r\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        ErrorForm_Show(c.text);
        EXPECT_EQ(ErrorForm_GetText(), head + c.form) << c.text;
    }
    // Sixty tabs do not fit twice the length plus 256: the form is cut.
    const std::string tabs(60, '\t');
    ErrorForm_Show(tabs.c_str());
    EXPECT_EQ(std::strlen(ErrorForm_GetText()), 2 * tabs.size() + 255);
}

TEST_F(Errors, AConnectedDebuggerTakesTheFormInstead) {
    ErrorServices s{};
    s.debuggerActive = [] { return true; };
    s.debuggerBreak = [](const char* form) { g_forms.emplace_back(form); };
    Error_SetServices(s);
    ConsoleCapture capture;
    ErrorForm_Show("stop");
    ASSERT_EQ(g_forms.size(), 1u);
    EXPECT_NE(g_forms[0].find("stop"), std::string::npos);
    EXPECT_TRUE(capture.lines().empty());
}

// ---- warnings -------------------------------------------------------------------------------------

TEST_F(Errors, WarningsNameTheInnermostFunction) {
    {
        ConsoleCapture capture;
        Error_Warning("odd %d", 3);
        EXPECT_EQ(capture.all(), "Warning! - <unknown>(0) : odd 3\n");
    }
    ScriptStackFrame frame;
    StackTrace_Push(&frame, "kvl_Script_walk", 9);
    {
        ConsoleCapture capture;
        Error_Warning("odd");
        EXPECT_EQ(capture.all(), "Warning! - kvl_Script_walk(10) : odd\n");
    }
    StackTrace_Pop(&frame);
    Error_SetWarningsAreErrors(true);
    Error_SetThrowing(true);
    try {
        Error_Warning("now %s", "%d fatal");
        FAIL() << "no throw";
    } catch (ZZKVLException& ex) {
        EXPECT_EQ(StringText(Var(*Exception_ValueOf(&ex), "message")), "now %d fatal");
    }
}

// ---- the last-chance handler -----------------------------------------------------------------------

struct HandlerCall {
    int calls = 0;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    std::string argument;
} g_handlerCall;

void ExitSeven(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    ++g_handlerCall.calls;
    g_handlerCall.self = self;
    g_handlerCall.other = other;
    g_handlerCall.argument = argc > 0 ? StringText(&args[0]) : "";
    result.kind = KIND_REAL;
    result.real = 7.9;
}
void ThrowAgain(RValue&, CInstance*, CInstance*, int, RValue*) { Error_Raise("handler failed"); }

class LastChance : public Errors {
protected:
    void SetUp() override {
        Errors::SetUp();
        global_ = RuntimeState_MakeGlobals();
        g_handlerCall = {};
        Function_Add("exit_seven", ExitSeven, 1, 0);
        Function_Add("throw_again", ThrowAgain, 1, 0);
    }
    static RValue SetHandler(const RValue& handler) {
        RValue result;
        result.kind = KIND_UNDEFINED;
        result.i64 = 0;
        RValue arg = handler;
        exception_unhandled_handler(result, nullptr, nullptr, 1, &arg);
        return result;
    }
    ZZObjectBase* global_ = nullptr;
};

TEST_F(LastChance, TheHandlersResultBecomesTheExitCode) {
    SetHandler(Real(0));  // builtin 0: exit_seven
    RValue s;
    RValue_NewStringRef(&s, "abc");
    const ZZKVLException ex(s);
    RValue_Release(&s);
    ConsoleCapture capture;
    EXPECT_EQ(Exception_HandleUnhandled(ex), 7);
    EXPECT_EQ(Error_GetExitCode(), 7);
    EXPECT_EQ(g_handlerCall.calls, 1);
    EXPECT_EQ(g_handlerCall.argument, "abc");
    EXPECT_EQ(reinterpret_cast<ZZObjectBase*>(g_handlerCall.self), global_);
    EXPECT_EQ(reinterpret_cast<ZZObjectBase*>(g_handlerCall.other), global_);
    // Errors are suppressed afterwards and nothing was reported.
    EXPECT_TRUE(Error_IsSuppressed());
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(LastChance, WithoutAHandlerTheReportIsShownAndTheCodeIsOne) {
    {
        RValue s;
        RValue_NewStringRef(&s, "abc");
        const ZZKVLException ex(s);
        RValue_Release(&s);
        EXPECT_EQ(Exception_HandleUnhandled(ex), 1);
        EXPECT_STREQ(Error_GetLastErrorText(), "abc\n");
    }
    Error_ClearPending();
    Error_SetThrowing(true);
    ScriptStackFrame frame;
    StackTrace_Push(&frame, "kvl_Script_f", 3);
    try {
        Error_Raise("broken");
    } catch (ZZKVLException& ex) {
        StackTrace_Pop(&frame);
        EXPECT_EQ(Exception_HandleUnhandled(ex), 1);
        const std::string rule = std::string(92, '#') + "\n";
        EXPECT_EQ(Error_GetLastErrorText(), rule + "ERROR in action number 1\nof <undefined> for object <undefined>:\nbroken\n" +
                                                rule + "kvl_Script_f (line 3)\n");
    }
}

TEST_F(LastChance, AHandlerThatThrowsFallsBackToTheReport) {
    SetHandler(Real(1));  // throw_again
    Error_SetThrowing(true);
    const ZZKVLException ex(Real(5));
    EXPECT_EQ(Exception_HandleUnhandled(ex), 1);
    EXPECT_STREQ(Error_GetLastErrorText(), "5\n");
}

TEST_F(LastChance, ReportUnhandledEndsTheProcessWithTheCode) {
    SetHandler(Real(0));
    EXPECT_EXIT(
        {
            const ZZKVLException ex(Real(1));
            Exception_ReportUnhandled(ex);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST_F(LastChance, HandlerBuiltinAcceptsCallablesAndReturnsThePrevious) {
    // A method value: kept alive by the global object container.
    RValue method;
    RValue_NewMethodRef(&method);
    RValue previous = SetHandler(method);
    EXPECT_EQ(RValue_GetKind(&previous), uint32_t(KIND_UNDEFINED));
    EXPECT_TRUE(GC_GetObjectContainer()->Contains(method.obj));

    // A builtin's id is not kept as a number: it becomes that builtin's method.
    previous = SetHandler(Real(1));
    EXPECT_EQ(previous.obj, method.obj);
    EXPECT_FALSE(GC_GetObjectContainer()->Contains(method.obj));
    const RValue* made = Error_GetUnhandledHandler();
    ASSERT_EQ(RValue_GetKind(made), uint32_t(KIND_OBJECT));
    ASSERT_TRUE(ZZObjectBase::IsMethod(made->obj));
    EXPECT_EQ(static_cast<CScriptRef*>(made->obj)->builtin, ThrowAgain);
    ZZObjectBase* cached = made->obj;

    RValue undefined{};
    undefined.kind = KIND_UNDEFINED;
    previous = SetHandler(undefined);
    EXPECT_EQ(previous.obj, cached);
    EXPECT_EQ(RValue_GetKind(Error_GetUnhandledHandler()), uint32_t(KIND_UNDEFINED));
    // The method builtin's cache keeps that method; the handler's change does not free it.
    EXPECT_TRUE(GC_GetObjectContainer()->Contains(cached));

    struct Bad {
        RValue value;
        const char* error;
    } bad[] = {
        {Real(99), "attempting to call invalid function with script index 99"},
        {Real(100000), "attempting to call invalid function with script index 100000"},
        {Real(-1), "attempting to call invalid function with script index -1"},
    };
    for (const Bad& b : bad) {
        Error_ClearPending();
        SetHandler(b.value);
        EXPECT_STREQ(Error_LastText(), b.error);
        EXPECT_EQ(RValue_GetKind(Error_GetUnhandledHandler()), uint32_t(KIND_UNDEFINED));
    }
    Error_ClearPending();
    RValue text;
    RValue_NewStringRef(&text, "not callable");
    SetHandler(text);
    RValue_Release(&text);
    EXPECT_STREQ(Error_LastText(), "argument needs to be callable");
    EXPECT_EQ(RValue_GetKind(Error_GetUnhandledHandler()), uint32_t(KIND_UNDEFINED));
}

// ---- other threads ---------------------------------------------------------------------------------

TEST_F(Errors, AWorkerErrorIsReportedByTheMainThread) {
    static int endGame, inputCleared;
    endGame = inputCleared = 0;
    ErrorServices s{};
    s.endGame = [] { ++endGame; };
    s.clearInput = [] { ++inputCleared; };
    Error_SetServices(s);
    Error_SetThrowing(true);  // a worker's error never throws
    ConsoleCapture capture;
    std::thread worker([] {
        Error_Raise("job %d failed", 4);
        Error_ShowUnhandled("already a report");
    });
    worker.join();
    EXPECT_EQ(Error_QueuedCount(), 2);
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_FALSE(Error_Pending());
    EXPECT_EQ(endGame + inputCleared, 0);

    EXPECT_EQ(Error_ProcessQueued(), 2);
    EXPECT_EQ(Error_QueuedCount(), 0);
    EXPECT_TRUE(capture.contains("ERROR!!! :: ERROR in action number 1\nof <undefined> for object <undefined>:\njob 4 failed\n"));
    EXPECT_STREQ(Error_LastText(), "job 4 failed");
    EXPECT_TRUE(Error_Pending());
    // Once: the second report shows nothing.
    EXPECT_EQ(endGame, 1);
    EXPECT_EQ(inputCleared, 1);
    EXPECT_FALSE(capture.contains("already a report"));
}

TEST_F(Errors, TheQueueKeepsTheFirstErrorsAndCountsTheRest) {
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([] {
            for (int i = 0; i < 10; ++i) Error_Raise("worker error %d", i);
        });
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(Error_QueuedCount(), ERROR_QUEUE_CAPACITY);
    EXPECT_EQ(Error_DroppedCount(), 40 - ERROR_QUEUE_CAPACITY);
    std::thread([] { EXPECT_EQ(Error_ProcessQueued(), 0); }).join();  // only the main thread reports
    EXPECT_EQ(Error_ProcessQueued(), ERROR_QUEUE_CAPACITY);
    EXPECT_TRUE(Error_FatalShown());
}

}  // namespace
