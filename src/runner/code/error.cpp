// Runtime errors, their report, the script exception and the last-chance
// handler.
#include "runner/code/error.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/thread/thread.h"
#include "runner/base/console.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/js_object.h"
#include "runner/code/methods.h"
#include "runner/code/stacktrace.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"
#include "runner/core/reftype.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"
#include "runner/core/value_objects.h"
#include "runner/core/variables.h"
#include "runner/data/command_line.h"

ErrorContext g_ErrorContext;

std::atomic<bool> g_ErrorPendingFlag{false};

namespace {

constexpr size_t kMessageSize = ERROR_TEXT_SIZE;
constexpr size_t kContextSize = 32768;
constexpr int kReportRule = 92;  // '#' characters framing the last-chance report
constexpr char kFormSeparator[] = "___________________________________________";  // 43

struct ErrorState {
    bool throwing = false;
    bool suppressed = false;
    bool occurred = false;
    bool fatalShown = false;
    bool warningsAreErrors = false;
    char message[kMessageSize] = {};
    RValue lastError{{0.0}, 0, KIND_UNDEFINED};  // the text of the last shown report, when a string
    RValue handler{{0.0}, 0, KIND_UNDEFINED};    // undefined when none
    // The handler's object was put into the global object container by its
    // setting (an object something else keeps there, such as a cached method,
    // stays there when the handler changes).
    bool handlerInContainer = false;
    int32_t exitCode = 0;
    int32_t fatalExitCode = 0;  // named by the first fatal report, 0 when none
    char* formText = nullptr;
    uint8_t formContinue = 0;  // whether the dialog offers "Ignore": never here
};
ErrorState g;
ErrorServices g_services{};

// Errors of other threads, waiting for the main thread. Each entry is a
// memory-manager copy of the text; `shown` marks a finished report (from
// Error_ShowUnhandled) rather than a raised message.
struct QueuedError {
    char* text;
    bool shown;
};
SRWLock g_queueLock;
QueuedError g_queue[ERROR_QUEUE_CAPACITY];
int32_t g_queueCount = 0;  // under g_queueLock
std::atomic<int32_t> g_dropped{0};

void ResetValue(RValue* v) {
    RValue_Release(v);
    v->i64 = 0;
    v->flags = 0;
    v->kind = KIND_UNDEFINED;
}

char* CopyText(const char* text) {
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(KV_ALLOC(n + 1, false));
    std::memcpy(copy, text, n + 1);
    return copy;
}

char* FormatAlloc(size_t capacity, const char* format, ...) __attribute__((format(printf, 2, 3)));
char* FormatAlloc(size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    size_t size = n < 0 ? 1 : size_t(n) + 1;
    if (size > capacity) size = capacity;
    char* text = static_cast<char*>(KV_ALLOC(size, false));
    std::vsnprintf(text, size, format, again);
    va_end(again);
    return text;
}

void Enqueue(const char* text, bool shown) {
    char* copy = CopyText(text);
    SRWLock_Lock(&g_queueLock);
    const bool room = g_queueCount < ERROR_QUEUE_CAPACITY;
    if (room) g_queue[g_queueCount++] = {copy, shown};
    SRWLock_Unlock(&g_queueLock);
    if (!room) {
        KV_FREE(copy);
        g_dropped.fetch_add(1, std::memory_order_relaxed);
    }
}

const char* NameOr(const char* (*lookup)(int32_t), int32_t index) {
    const char* name = lookup ? lookup(index) : nullptr;
    return name ? name : "<undefined>";
}

// The trailing decimal digits of a name (the handler number of an event's
// function), 0 when it has none.
int32_t TrailingNumber(const char* name) {
    const char* end = name + std::strlen(name);
    const char* p = end;
    while (p > name && p[-1] >= '0' && p[-1] <= '9') --p;
    return p == end ? 0 : std::atoi(p);
}

// One string per stack-trace record, innermost first.
char** CollectStackTrace(int32_t* count) {
    int32_t n = 0;
    for (const ScriptStackFrame* f = g_StackTraceHead; f; f = f->previous) ++n;
    *count = n;
    if (n == 0) return nullptr;
    char** strings = static_cast<char**>(KV_ALLOC(sizeof(char*) * size_t(n), false));
    int32_t i = 0;
    for (const ScriptStackFrame* f = g_StackTraceHead; f; f = f->previous, ++i) {
        const char* name = f->name ? f->name : "";
        strings[i] = f->line < 0 ? CopyText(name) : FormatAlloc(kMessageSize, "%s (line %d)", name, f->line);
    }
    return strings;
}

// A memory-manager text freed on every exit: the hooks a report calls (the
// consoles' output hook, the form, the end of the game) may throw.
struct OwnedText {
    explicit OwnedText(char* p) : text(p) {}
    ~OwnedText() {
        if (text) KV_FREE(text);
    }
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;
    char* text;
};

void FreeStrings(char** strings, int32_t count) {
    for (int32_t i = 0; i < count; ++i) KV_FREE(strings[i]);
    if (strings) KV_FREE(strings);
}

// The report of an error text; throws when allowed to and on the main thread,
// else shows it (naming exitCode when not 0).
void Report(const char* text, bool mayThrow, int32_t exitCode) {
    const ErrorContext& c = g_ErrorContext;
    int32_t interpretedLine = 0;
    const char* lineText = nullptr;
    const ScriptStackFrame* outer = nullptr;
    const char* interpreted =
        g_services.interpretedCode ? g_services.interpretedCode(&interpretedLine, &lineText, &outer) : nullptr;

    int32_t action = c.actionNumber + 1;
    if (interpreted && std::strncmp(interpreted, "kvl_Object", 10) == 0) action = TrailingNumber(interpreted);
    // The script is the innermost code: a compiled function running inside the
    // interpreted code (or with none running) names itself, with no line. The
    // records of builtins (negative lines) name no script, and records below
    // the interpreted code's start belong to its callers.
    const char* script = interpreted;
    int32_t scriptLine = interpreted ? interpretedLine : 0;
    for (const ScriptStackFrame* r = g_StackTraceHead; r; r = r->previous) {
        if (interpreted && r == outer) break;
        if (r->line >= 0) {
            script = r->name ? r->name : "";
            scriptLine = 0;
            break;
        }
    }

    int32_t traceCount = 0;
    char** trace = CollectStackTrace(&traceCount);

    // The context line; the leading "%s" of each form is the (empty) context buffer.
    char* context;
    if (c.eventType == -2) {
        context = FormatAlloc(kContextSize, "%sFATAL ERROR in Room Creation Code for room %s\n\n\n%s\n", "",
                              NameOr(g_services.roomName, c.room), text);
    } else if (c.eventType == -1) {
        context = FormatAlloc(kContextSize, "%s%s%s\n\n\n%s\n", "",
                              c.fragmentShader ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                               : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ",
                              c.shaderName ? c.shaderName : "", text);
    } else if (c.eventType == 100000) {
        context = FormatAlloc(kContextSize, "%sERROR in action number %d\nat time step%d of time line %s:\n%s", "",
                              action, c.eventSubtype, NameOr(g_services.timelineName, c.objectIndex), text);
    } else {
        const char* event = g_services.eventName ? g_services.eventName(c.eventType, c.eventSubtype) : nullptr;
        context = FormatAlloc(kContextSize, "%sERROR in action number %d\nof %s for object %s:\n%s", "", action,
                              event ? event : "<undefined>", NameOr(g_services.objectName, c.objectIndex), text);
    }
    const OwnedText contextText(context);
    char* longText;
    if (interpreted && lineText) {
        longText = FormatAlloc(kContextSize + kMessageSize, "%s\n at %s (line %d) - %s\n", context, interpreted,
                               interpretedLine, lineText);
    } else if (interpreted) {
        longText = FormatAlloc(kContextSize + kMessageSize, "%s\nat %s\n", context, interpreted);
    } else {
        longText = FormatAlloc(kContextSize + kMessageSize, "%s\n", context);
    }
    const OwnedText longMessage(longText);

    if (mayThrow && Thread_IsMain()) {
        RValue exception;
        Exception_MakeStruct(&exception, text, longText, script ? script : "unknown", scriptLine, trace, traceCount);
        ZZKVLException thrown(exception);
        RValue_Release(&exception);
        throw thrown;
    }
    FreeStrings(trace, traceCount);

    std::snprintf(g.message, sizeof g.message, "%s", text);
    g_ErrorPendingFlag = true;
    if (exitCode != 0) Error_ShowFatal(longText, exitCode);
    else Error_ShowUnhandled(longText);
}

void StoreString(ZZObjectBase* object, const char* name, const char* text) {
    RValue s;
    RValue_NewStringRef(&s, text);
    object->AddRValue(Variable_FindOrAddId(name), &s);
    RValue_Release(&s);
}

// The text of a value for the last-chance report.
void AppendValueText(TErrStreamConsole* out, const RValue* v) {
    RValue text;
    text.i64 = 0;
    text.flags = 0;
    text.kind = KIND_UNDEFINED;
    JS_ToString(&text, v);
    out->Output("%s", RValue_GetKind(&text) == KIND_STRING ? RValue_StringText(&text) : "");
    RValue_Release(&text);
}

bool IsExceptionStruct(const RValue* v) {
    return RValue_GetKind(v) == KIND_OBJECT && v->obj && v->obj->className &&
           std::strcmp(v->obj->className, "ZZKVLException") == 0;
}

const RValue* StructVar(ZZObjectBase* object, const char* name) {
    const int32_t id = Variable_FindId(name);
    return id < 0 ? nullptr : object->FindSlot(id);
}

bool HandlerIsCallable() { return Value_IsCallable(&g.handler); }

}  // namespace

// ---- the exception ----------------------------------------------------------------------

ZZKVLException::ZZKVLException(const RValue& thrown) { RValue_Copy(&value, &thrown); }
ZZKVLException::ZZKVLException(const ZZKVLException& other) { RValue_Copy(&value, &other.value); }
ZZKVLException::ZZKVLException(ZZKVLException&& other) noexcept : value(other.value) {
    other.value.i64 = 0;
    other.value.flags = 0;
    other.value.kind = KIND_UNDEFINED;
}
ZZKVLException::~ZZKVLException() { RValue_Release(&value); }

void Exception_Throw(const RValue& thrown) { throw ZZKVLException(thrown); }

void Exception_MakeStruct(RValue* out, const char* message, const char* longMessage, const char* script,
                          int32_t line, char** stacktrace, int32_t count) {
    ZZObjectBase* e;
    JS_NewStruct(&e);
    e->className = "ZZKVLException";
    GC_PushRoot(e);

    ZZObjectBase* prototype;
    JS_NewStruct(&prototype);
    prototype->className = "[[ZZKVLException]]";
    prototype->objectKind = OBJECT_KIND_SHARED_PROTOTYPE;
    e->prototype = prototype;
    GC_WriteBarrier(e, prototype);
    RValue toString;
    Struct_NewTextMethod(&toString);
    prototype->AddRValue(Variable_FindOrAddId("toString"), &toString, JS_ATTR_CONFIGURABLE | JS_ATTR_WRITABLE);

    StoreString(e, "message", message ? message : "");
    StoreString(e, "longMessage", longMessage ? longMessage : "");
    StoreString(e, "script", script ? script : "");
    e->AddReal(Variable_FindOrAddId("line"), line);

    RValue array;
    array.arr = Array_New();
    array.flags = 0;
    array.kind = KIND_ARRAY;
    RValue* cell = e->AddRValue(Variable_FindOrAddId("stacktrace"), &array);
    RValue_Release(&array);
    // Last first, so the array grows once.
    for (int32_t i = count - 1; i >= 0; --i) {
        RValue s;
        RValue_NewStringRef(&s, stacktrace[i]);
        if (cell) Array_StoreElement(cell, &s, e, i);
        RValue_Release(&s);
    }
    FreeStrings(stacktrace, count);

    GC_PopRoots(1);
    out->obj = e;
    out->flags = 0;
    out->kind = KIND_OBJECT;
}

// ---- raising ------------------------------------------------------------------------------

namespace {

bool SwallowSuppressed() {
    // Suppression belongs to the main thread's running code.
    if (!g.suppressed || !Thread_IsMain()) return false;
    g_ErrorPendingFlag = true;
    return true;
}

}  // namespace

void Error_Install() { Error_SetRaiseHandler({SwallowSuppressed, Error_Report}); }

void Error_Report(const char* text) {
    if (!Thread_IsMain()) {
        Enqueue(text ? text : "", false);
        return;
    }
    Report(text ? text : "", g.throwing, 0);
}

void Error_ShowUnhandled(const char* text) {
    if (!text) text = "";
    if (!Thread_IsMain()) {
        Enqueue(text, true);
        return;
    }
    if (g.fatalShown) return;
    // The terminal hears of the error before a dialog waits for someone to
    // read it.
    if (!g.suppressed) GameConsole.Output("ERROR!!! :: %s\n", text);
    if (!g_RunSettings.headless && !g_RunSettings.noErrorForms) ErrorForm_Show(text);
    if (g_services.clearInput) g_services.clearInput();
    Error_SetLastErrorText(text);
    g.occurred = true;
    g.fatalShown = true;
    if (g_services.endGame) g_services.endGame();
}

void Error_ShowFatal(const char* text, int32_t exitCode) {
    // Named before the report: its end of the game reads it.
    if (Thread_IsMain() && !g.fatalShown) g.fatalExitCode = exitCode;
    Error_ShowUnhandled(text);
}

void Error_ReportFatal(const char* text, int32_t exitCode) {
    if (!Thread_IsMain()) {
        Enqueue(text ? text : "", false);
        return;
    }
    Report(text ? text : "", false, exitCode);
}

int32_t Error_FatalExitCode() { return g.fatalExitCode; }

void ErrorForm_Show(const char* text) {
    if (!text) text = "";
    const size_t length = std::strlen(text);
    const size_t capacity = 2 * length + 256;
    char* form = static_cast<char*>(KV_ALLOC(capacity, false));
    size_t n = size_t(std::snprintf(form, capacity, "\r\n%s\r\n", kFormSeparator));
    auto put = [&](const char* s, size_t count) {
        if (n + count >= capacity) count = capacity - 1 - n;
        std::memcpy(form + n, s, count);
        n += count;
    };
    for (const char* p = text; *p && n + 1 < capacity; ++p) {
        if (*p == '\t') {
            put("       ", 7);
        } else if (*p == '\r' || *p == '\n') {
            put("\r\n", 2);
            // The partner of a CR or LF ends the same line.
            if (p[1] == '\r' || p[1] == '\n') ++p;
        } else {
            put(p, 1);
        }
    }
    form[n] = '\0';
    if (g.formText) KV_FREE(g.formText);
    g.formText = form;
    g.formContinue = 0;

    if (g_services.debuggerActive && g_services.debuggerActive()) {
        if (g_services.debuggerBreak) g_services.debuggerBreak(form);
    } else if (g_services.showErrorForm) {
        g_services.showErrorForm(form);
    } else {
        // No one can answer a dialog here: the form is logged.
        SystemConsole.Output("Code Error%s\n", form);
    }
}

const char* ErrorForm_GetText() { return g.formText ? g.formText : ""; }

void Error_Warning(const char* format, ...) {
    char text[kMessageSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    if (g.warningsAreErrors) {
        Error_RaiseText(text);
        return;
    }
    // The stack-trace records are the main thread's.
    const ScriptStackFrame* head = Thread_IsMain() ? g_StackTraceHead : nullptr;
    if (head) GameConsole.Output("Warning! - %s(%d) : %s\n", head->name ? head->name : "", head->line + 1, text);
    else GameConsole.Output("Warning! - %s(%d) : %s\n", "<unknown>", 0, text);
}

void Error_SetWarningsAreErrors(bool on) { g.warningsAreErrors = on; }
bool Error_WarningsAreErrors() { return g.warningsAreErrors; }

// ---- the uncaught exception -----------------------------------------------------------------

int32_t Exception_HandleUnhandled(const ZZKVLException& exception) {
    const RValue* v = Exception_ValueOf(&exception);
    int32_t code = 1;
    bool handled = false;
    if (HandlerIsCallable()) {
        RValue result;
        result.real = 1.0;
        result.flags = 0;
        result.kind = KIND_REAL;
        RValue* args[1] = {const_cast<RValue*>(v)};
        try {
            Method_CallValue(GC_GetGlobalObject(), GC_GetGlobalObject(), result, 1, g.handler, args);
            handled = true;
        } catch (const ZZKVLException&) {
            // The game's own handler failed: the report below stands in for it.
        }
        if (handled) {
            g.suppressed = true;
            code = RValue_ToInt32(&result);
        }
        RValue_Release(&result);
    }
    if (!handled) {
        TErrStreamConsole report;
        if (IsExceptionStruct(v)) {
            char rule[kReportRule + 2];
            std::memset(rule, '#', kReportRule);
            rule[kReportRule] = '\n';
            rule[kReportRule + 1] = '\0';
            const RValue* longMessage = StructVar(v->obj, "longMessage");
            report.Output("%s", rule);
            report.Output("%s", longMessage && RValue_GetKind(longMessage) == KIND_STRING ? RValue_StringText(longMessage) : "");
            report.Output("%s", rule);
            const RValue* trace = StructVar(v->obj, "stacktrace");
            const int32_t n = trace ? RValue_ArrayLength(trace) : -1;
            for (int32_t i = 0; i < n; ++i) {
                const RValue* entry = Array_ElementPtr(trace->arr, i);
                report.Output("%s\n", RValue_GetKind(entry) == KIND_STRING ? RValue_StringText(entry) : "");
            }
        } else {
            AppendValueText(&report, v);
            report.Output("\n");
        }
        Error_ShowUnhandled(report.GetText());
        code = 1;
    }
    g.exitCode = code;
    return code;
}

void Exception_ReportUnhandled(const ZZKVLException& exception) {
    const int32_t code = Exception_HandleUnhandled(exception);
    // The shutdown takes the services away: the exit is the one installed now.
    void (*const exitProcess)(int32_t) = g_services.exitProcess;
    if (g_services.shutdown) {
        try {
            g_services.shutdown();
        } catch (...) {
            // Nothing may stop the exit now.
        }
    }
    if (exitProcess) exitProcess(code);
    std::exit(code);
}

int32_t Error_GetExitCode() { return g.exitCode; }

void exception_unhandled_handler(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    RValue handler{{0.0}, 0, KIND_UNDEFINED};
    const RValue* given = argc > 0 && args ? &args[0] : &handler;
    switch (RValue_GetKind(given)) {
        case KIND_REAL:
        case KIND_INT32:
        case KIND_INT64:
        case KIND_BOOL:
        case KIND_REF: {
            // An id becomes the method the method builtin makes of it.
            int32_t id = RValue_GetKind(given) == KIND_REF ? RefValue_Index(given->i64) : 0;
            if (!Callable_IdOfValue(given, &id) || !Callable_IdExists(id)) {
                Error_Raise("attempting to call invalid function with script index %d", id);
                return;
            }
            RValue call[2] = {{{0.0}, 0, KIND_UNDEFINED}, {{0.0}, 0, KIND_UNDEFINED}};
            RValue_InitReal(&call[1], id);
            F_Method(handler, self, other, 2, call);
            if (!Value_IsCallable(&handler)) {
                RValue_Release(&handler);
                Error_Raise("argument needs to be callable");
                return;
            }
            break;
        }
        case KIND_UNDEFINED: break;
        case KIND_OBJECT:
            if (Value_IsCallable(given)) {
                RValue_Copy(&handler, given);
                break;
            }
            [[fallthrough]];
        default: Error_Raise("argument needs to be callable"); return;
    }
    // The handler stays alive in the global object container.
    if (g.handlerInContainer) ObjectContainer_Remove(g.handler.obj);
    g.handlerInContainer = false;
    if (RValue_GetKind(&handler) == KIND_OBJECT && handler.obj) {
        GCObjectContainer* container = GC_GetObjectContainer();
        g.handlerInContainer = container && !container->Contains(handler.obj);
        if (g.handlerInContainer) ObjectContainer_Add(handler.obj);
    }
    RValue_Release(&result);
    result = g.handler;  // the old handler moves to the result, the new one takes its place
    g.handler = handler;
}

const RValue* Error_GetUnhandledHandler() { return &g.handler; }

// ---- errors of other threads ----------------------------------------------------------------

int32_t Error_ProcessQueued() {
    if (!Thread_IsMain()) return 0;
    QueuedError taken[ERROR_QUEUE_CAPACITY];
    SRWLock_Lock(&g_queueLock);
    const int32_t n = g_queueCount;
    std::memcpy(taken, g_queue, sizeof(QueuedError) * size_t(n));
    g_queueCount = 0;
    SRWLock_Unlock(&g_queueLock);
    for (int32_t i = 0; i < n; ++i) {
        // They were raised outside the main thread's code: nothing is thrown.
        if (taken[i].shown) Error_ShowUnhandled(taken[i].text);
        else Report(taken[i].text, false, 0);
        KV_FREE(taken[i].text);
    }
    return n;
}

int32_t Error_QueuedCount() {
    SRWLock_Lock(&g_queueLock);
    const int32_t n = g_queueCount;
    SRWLock_Unlock(&g_queueLock);
    return n;
}

int32_t Error_DroppedCount() { return g_dropped.load(std::memory_order_relaxed); }

// ---- state ------------------------------------------------------------------------------------

void Error_SetThrowing(bool on) { g.throwing = on; }
bool Error_IsThrowing() { return g.throwing; }
void Error_SetSuppressed(bool on) { g.suppressed = on; }
bool Error_IsSuppressed() { return g.suppressed; }
bool Error_Pending() { return g_ErrorPendingFlag; }
void Error_ClearPending() {
    g_ErrorPendingFlag = false;
    g.message[0] = '\0';
    g.fatalShown = false;
    g.fatalExitCode = 0;
}
const char* Error_LastText() { return g.message; }
bool Error_FatalShown() { return g.fatalShown; }

bool Error_GetOccurred() { return g.occurred; }
void Error_SetOccurred(bool occurred) { g.occurred = occurred; }
const char* Error_GetLastErrorText() {
    return RValue_GetKind(&g.lastError) == KIND_STRING ? RValue_StringText(&g.lastError) : "";
}
void Error_SetLastErrorText(const char* text) { RValue_SetStringCopy(&g.lastError, text ? text : ""); }

void Error_SetServices(const ErrorServices& services) { g_services = services; }

void Error_Reset() {
    SRWLock_Lock(&g_queueLock);
    for (int32_t i = 0; i < g_queueCount; ++i) KV_FREE(g_queue[i].text);
    g_queueCount = 0;
    SRWLock_Unlock(&g_queueLock);
    g_dropped.store(0, std::memory_order_relaxed);
    ResetValue(&g.handler);
    g.handlerInContainer = false;
    ResetValue(&g.lastError);
    if (g.formText) KV_FREE(g.formText);
    g.formText = nullptr;
    g.formContinue = 0;
    g.suppressed = false;
    g_ErrorPendingFlag = false;
    g.occurred = false;
    g.fatalShown = false;
    g.warningsAreErrors = false;
    g.message[0] = '\0';
    g.exitCode = 0;
    g.fatalExitCode = 0;
    // What runs now goes on running: the handler depth and the running entry stay.
    const int32_t depth = g_ErrorContext.eventDepth;
    const CodeRunningEntry running = g_ErrorContext.running;
    g_ErrorContext = ErrorContext{};
    g_ErrorContext.eventDepth = depth;
    g_ErrorContext.running = running;
}
