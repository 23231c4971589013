// Runtime errors and the script exception.
//
// Every misuse by KVL code is reported through Error_Raise. What becomes of it:
// - while the suppression flag is set, only the pending flag is set;
// - on the main thread, once start-up has turned throwing on (the variable
//   tables exist), a ZZKVLException carrying the exception struct is thrown,
//   which a compiled catch may take; uncaught, it reaches the last-chance
//   handler (Exception_ReportUnhandled);
// - on the main thread before that, the report is shown (Error_ShowUnhandled):
//   the error form, "ERROR!!! :: %s\n" on the game console, and the game ends;
// - on any other thread the message is queued and the main thread reports it
//   at Error_ProcessQueued, as it reports its own errors before start-up. A
//   worker never touches the form, the input state, the consoles' report or
//   the runner.
// Every report that does not throw is fatal: the first one ends the game and
// later ones show nothing until the state is cleared again.
#pragma once
#include <atomic>
#include <cstdint>

#include "runner/base/error_raise.h"
#include "runner/core/value.h"

class CInstance;
struct ScriptStackFrame;

// ---- the script exception -----------------------------------------------------------

// What script errors and KVL throw raise: exactly one value, the thrown one (for a
// runtime error, the exception struct). Copies count references as values do.
class ZZKVLException {
public:
    explicit ZZKVLException(const RValue& thrown);
    ZZKVLException(const ZZKVLException& other);
    ZZKVLException(ZZKVLException&& other) noexcept;
    ZZKVLException& operator=(const ZZKVLException&) = delete;
    ~ZZKVLException();

    RValue value;
};
inline RValue* Exception_ValueOf(ZZKVLException* exception) { return &exception->value; }
inline const RValue* Exception_ValueOf(const ZZKVLException* exception) { return &exception->value; }
// A compiled KVL throw: any value, copied into the exception.
[[noreturn]] void Exception_Throw(const RValue& thrown);

// The struct a runtime error throws, class "ZZKVLException", with "message",
// "longMessage", "script", "line" and "stacktrace" (innermost first) in that
// order, and a prototype of its own ("[[ZZKVLException]]"). The stack-trace
// strings are memory-manager blocks; they are taken over and freed.
void Exception_MakeStruct(RValue* out, const char* message, const char* longMessage, const char* script,
                          int32_t line, char** stacktrace, int32_t count);

// ---- raising and reporting ----------------------------------------------------------------

// Error_Raise and Error_RaiseText (base/error_raise.h) end here once this is
// installed as their handler: suppression, the queue of other threads, then
// Error_Report. Start-up installs it first thing.
void Error_Install();
// Builds the report of an error text (context line, position, stack trace) and
// throws it or shows it, as the rules above say. Returns only when it did not throw.
void Error_Report(const char* text);
// The non-throwing tail of a report: the form, the console line, the last error
// text and the end of the game. Nothing once a fatal report was shown.
void Error_ShowUnhandled(const char* text);
// A fatal report that also names the exit code the process ends with once the
// game has ended (the interpreter's errors: ERROR_INTERPRETER_EXIT_CODE). Only
// the first fatal report names one; Error_FatalExitCode gives it (0: none)
// until Error_ClearPending. Error_ShowFatal shows the text as it is;
// Error_ReportFatal builds the report around it (context line, position) and
// never throws: the error cannot be caught.
constexpr int32_t ERROR_INTERPRETER_EXIT_CODE = -1;
void Error_ShowFatal(const char* text, int32_t exitCode);
void Error_ReportFatal(const char* text, int32_t exitCode);
int32_t Error_FatalExitCode();
// Prepares the error form's text and hands it to the debugger when one is
// connected, else to the dialog service; without one the form is logged on the
// system console. Never blocks.
void ErrorForm_Show(const char* text);
// The form text last prepared (empty when none).
const char* ErrorForm_GetText();

// Warnings: "Warning! - %s(%d) : %s\n" on the game console with the innermost
// compiled function and its line plus one ("<unknown>" and 0 outside any). While
// warnings are errors (the "ErrorOnWarning" debug switch) the text is raised.
void Error_Warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Error_SetWarningsAreErrors(bool on);
bool Error_WarningsAreErrors();

// ---- the uncaught exception -----------------------------------------------------------------

// The last-chance handling without the exit: the game's handler (set by
// exception_unhandled_handler) is called with the thrown value, the global object
// as self and other and a result preset to 1; its result as an integer is the exit
// code and errors are suppressed afterwards. Without a callable handler (or when it
// throws itself) the report is shown and the exit code is 1. Stores and returns it.
int32_t Exception_HandleUnhandled(const ZZKVLException& exception);
// Exception_HandleUnhandled, then the runner's shutdown (an exception from it is
// swallowed), then the process ends with the exit code.
[[noreturn]] void Exception_ReportUnhandled(const ZZKVLException& exception);
// The exit code stored by the last-chance handling (0 before any).
int32_t Error_GetExitCode();

// The builtin exception_unhandled_handler (handler): a method, undefined (no handler),
// or a number, int32, int64, bool or script reference naming a builtin, script or
// extension function, which becomes the method the method builtin makes of it (an
// id naming nothing raises "attempting to call invalid function with script index
// %d"). The result is the previous handler. The internal builtins' registration
// adds it to the builtin table in its place.
void exception_unhandled_handler(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The handler as stored (undefined when none).
const RValue* Error_GetUnhandledHandler();

// ---- errors of other threads ------------------------------------------------------------------

// Reports, on the main thread, every error other threads raised since the last
// call, oldest first; returns how many. The frame loop calls it once per frame;
// start-up and shutdown call it where they wait for workers. Nothing off the main
// thread. At most ERROR_QUEUE_CAPACITY errors wait; later ones are counted and
// dropped (the first report ends the game anyway).
constexpr int32_t ERROR_QUEUE_CAPACITY = 16;
int32_t Error_ProcessQueued();
int32_t Error_QueuedCount();
int32_t Error_DroppedCount();

// ---- state ------------------------------------------------------------------------------------

// Start-up turns throwing on once the variable tables exist; shutdown turns it off.
void Error_SetThrowing(bool on);
bool Error_IsThrowing();

// Suppression: compiled code sets it around reads that may fail; while set, an
// error only sets the pending flag.
void Error_SetSuppressed(bool on);
bool Error_IsSuppressed();

// The pending flag: set by an error raised while suppressed, and by every error
// that was reported rather than thrown. A thrown error leaves no trace.
bool Error_Pending();
// Clears the pending flag only (each code entry starts with it clear). Inline:
// every event performed clears it.
extern std::atomic<bool> g_ErrorPendingFlag;
inline void Error_ClearPendingFlag() { g_ErrorPendingFlag.store(false, std::memory_order_release); }
// Forgets the last error: the pending flag, the message, the fatal-shown flag and
// the exit code it named, so that the next error is shown again (a new game in
// the same process, tests).
void Error_ClearPending();
// The message of the last error that was reported rather than thrown, as raised
// (without the report around it); empty when none.
const char* Error_LastText();
// Set once a fatal report was shown; later reports show nothing.
bool Error_FatalShown();

// The builtin variables error_occurred and error_last: the flag set by every shown
// report, and the text of the last one (the full report). Setting the text keeps
// a copy.
bool Error_GetOccurred();
void Error_SetOccurred(bool occurred);
const char* Error_GetLastErrorText();
void Error_SetLastErrorText(const char* text);

class CCode;
class ZZObjectBase;

// The code entry Code_Execute runs (innermost first) and its self
// (g_CodeRunning, code_runner.h).
struct CodeRunningEntry {
    CCode* code;
    ZZObjectBase* self;
    bool bytecode;
};

// Where the running code is, for the report's context line. The event dispatcher
// sets the event fields before running an event's code and restores them after;
// outside any event they keep what was restored last (0 at start, the create event).
// The event fields, the handler depth and the running entry come first and
// together, so that a dispatcher keeps and gives back all it changes as one
// record (its first 40 bytes).
struct ErrorContext {
    int32_t eventType = 0;     // -2 room creation code, -1 shader compilation, 100000 a timeline moment
    int32_t eventSubtype = 0;  // the moment for a timeline
    int32_t objectIndex = -1;  // the timeline index for a timeline; -1 before any event
    int32_t eventDepth = 0;    // handlers now running (g_EventDepth, perform_event.h)
    CodeRunningEntry running{nullptr, nullptr, false};  // g_CodeRunning
    int32_t room = 0;
    int32_t actionNumber = 0;  // 0-based
    bool fragmentShader = false;  // the shader compiler's kind and name
    const char* shaderName = nullptr;
};
extern ErrorContext g_ErrorContext;

// What the report needs of subsystems outside this one, installed by their owners.
// A missing name reads "<undefined>"; a missing action does nothing, except the
// form, which is logged, and the exit, which ends the process.
struct ErrorServices {
    const char* (*eventName)(int32_t type, int32_t subtype);  // e.g. "Create Event"
    const char* (*roomName)(int32_t room);
    const char* (*objectName)(int32_t object);
    const char* (*timelineName)(int32_t timeline);
    // The running interpreted code: its name, current line and that line's text
    // (null when unknown), and in `outer` the stack-trace head when it started,
    // so that compiled functions it called are told from those that called it;
    // null when none runs.
    const char* (*interpretedCode)(int32_t* line, const char** lineText, const ScriptStackFrame** outer);
    void (*clearInput)();  // keyboard and mouse state
    bool (*debuggerActive)();
    void (*debuggerBreak)(const char* text);
    void (*showErrorForm)(const char* formText);  // the "Code Error" dialog
    // Sets the room-change code to -400 (end after an error) and asks the runner to quit.
    void (*endGame)();
    void (*shutdown)();  // the runner's shutdown before a last-chance exit
    void (*exitProcess)(int32_t code);
};
void Error_SetServices(const ErrorServices& services);

// Back to the state at start: flags, texts, handler, exit code, queue, context.
// The services and the throwing switch stay.
void Error_Reset();
