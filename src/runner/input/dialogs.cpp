#include "runner/input/dialogs.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/window/window.h"
#include "runner/base/console.h"
#include "runner/base/debug_hooks.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/memory.h"
#include "runner/base/platform_env.h"
#include "runner/core/value_convert.h"
#include "runner/data/command_line.h"
#include "runner/input/dialog_overlay.h"
#include "runner/io/async_requests.h"
#include "runner/io/ds_map.h"
#include "runner/io/file_sandbox.h"
#include "runner/window/window.h"

namespace {

// The texts an OK and a Yes answer carry.
const std::string kOkText = "OK", kYesText = "1";

// Overwrites the text's bytes before it lets them go.
void WipeText(std::string& s) {
    volatile char* p = s.data();
    for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
    s.shrink_to_fit();
}

// The longest start of s of at most n bytes that ends between characters.
void CutBytes(std::string& s, size_t n) {
    if (s.size() <= n) return;
    while (n > 0 && (uint8_t(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
}

void CutChars(std::string& s, size_t chars) {
    size_t count = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((uint8_t(s[i]) & 0xC0) == 0x80) continue;
        if (count++ == chars) {
            s.resize(i);
            return;
        }
    }
}

// An answer as an entry field gives it: at most so many characters, and
// bytes within the buffers.
void FitAnswer(DialogAnswer* a) {
    CutChars(a->text, kDialogFieldChars);
    CutBytes(a->text, kDialogTextBytes);
    CutChars(a->password, kDialogFieldChars);
    CutBytes(a->password, kDialogTextBytes);
}

const char* KindName(int32_t kind) {
    switch (kind) {
    case kDialogInput: return "input";
    case kDialogQuestion: return "question";
    case kDialogLogin: return "login";
    default: return "message";
    }
}

// ---- the system's message boxes ----------------------------------------------------------------

// Message and question boxes; the system has no text entry and no file
// dialog, so those are answered "cancelled" with a line saying why.
class SystemDialogProvider : public DeferredDialogProvider {
public:
    bool Ask(const DialogAsk& ask, DialogAnswer* answer) override {
        *answer = DialogAnswer{};
        if (ask.kind == kDialogMessage) {
            static const char* const kOk[] = {"OK"};
            if (PlatformMessageBox_Choose(ask.caption.c_str(), ask.prompt.c_str(), kOk, 1) < 0)
                GameConsole.Output("%s\n", ask.prompt.c_str());
            answer->ok = true;
            answer->text = kOkText;
            return true;
        }
        if (ask.kind == kDialogQuestion) {
            static const char* const kYesNo[] = {"Yes", "No"};
            answer->ok = PlatformMessageBox_Choose(ask.caption.c_str(), ask.prompt.c_str(), kYesNo, 2) == 0;
            if (answer->ok) answer->text = kYesText;
            return answer->ok;
        }
        GameConsole.Output("No text-entry dialog can be shown here: the %s dialog is cancelled\n", KindName(ask.kind));
        return false;
    }
    bool File(const FileDialogAsk&, std::string*) override {
        GameConsole.Output("No file dialog can be shown here: the dialog is cancelled\n");
        return false;
    }
    ErrorDialogButton ErrorButton(const char* text, bool allowIgnore) override {
        static const char* const kButtons[] = {"Abort", "Copy", "Clear", "Ignore"};
        static const ErrorDialogButton kMeaning[] = {kErrorAbort, kErrorCopy, kErrorClear, kErrorIgnore};
        const int32_t pressed = PlatformMessageBox_Choose("Code Error", text ? text : " ", kButtons, allowIgnore ? 4 : 3);
        return pressed < 0 ? kErrorAbort : kMeaning[pressed];
    }

};

// The engine's own dialog in the game window for text entry, logins and every
// asynchronous dialog; the system's boxes for a waiting message or question.
class WindowDialogProvider : public SystemDialogProvider {
public:
    bool Ask(const DialogAsk& ask, DialogAnswer* answer) override {
        // A waiting message or question is the system's box; text is typed here.
        if (ask.kind != kDialogInput && ask.kind != kDialogLogin) return SystemDialogProvider::Ask(ask, answer);
        *answer = DialogAnswer{};
        return InputQuery_RunModal(ask, answer);
    }
    void Open(const DialogAsk& ask) override {
        overlaid_ = Overlaid(ask.kind);
        if (overlaid_) Dialogs_Overlay().Open(ask);
        else DeferredDialogProvider::Open(ask);
    }
    bool Poll(DialogAnswer* answer) override {
        if (!overlaid_) return DeferredDialogProvider::Poll(answer);
        DialogOverlay& overlay = Dialogs_Overlay();
        // Closed from outside (a reset): nobody will answer, so it is cancelled.
        if (!overlay.IsOpen()) {
            *answer = DialogAnswer{};
            overlaid_ = false;
            return true;
        }
        if (!overlay.TakeAnswer(answer)) return false;
        overlaid_ = false;
        return true;
    }

private:
    // Every asynchronous dialog is the engine's, so the game runs on under it.
    static bool Overlaid(int32_t kind) { return kind >= kDialogInput && kind <= kDialogLogin; }
    bool overlaid_ = false;
};

// No one can answer: messages are logged, everything else is cancelled at once.
class UnansweredDialogProvider : public DeferredDialogProvider {
public:
    bool Ask(const DialogAsk& ask, DialogAnswer* answer) override {
        *answer = DialogAnswer{};
        if (ask.kind != kDialogMessage) return false;
        GameConsole.Output("%s\n", ask.prompt.c_str());
        answer->ok = true;
        answer->text = kOkText;
        return true;
    }
    bool File(const FileDialogAsk&, std::string*) override { return false; }
    ErrorDialogButton ErrorButton(const char*, bool) override { return kErrorAbort; }

};

DialogProvider* g_Provider = nullptr;
std::unique_ptr<DialogProvider> g_Chosen;

// ---- the queue -------------------------------------------------------------------------------

struct DialogRequest : HTTP_REQ_CONTEXT {
    DialogRequest(AsyncProcessFn process, AsyncCleanupFn cleanup)
        : HTTP_REQ_CONTEXT(nullptr, 0, process, cleanup, nullptr, false) {}
    DialogAsk ask;
    DialogAnswer answer;
};

std::vector<DialogRequest*> g_Queue;  // oldest first
bool g_Showing = false;

void ShowNext() {
    g_Showing = false;
    if (g_Queue.empty()) return;
    Dialogs_Provider()->Open(g_Queue.front()->ask);
    g_Showing = true;
}

void PerFrame(HTTP_REQ_CONTEXT* record) {
    auto* r = static_cast<DialogRequest*>(record);
    if (!g_Showing || g_Queue.empty() || g_Queue.front() != r) return;
    if (r->status.load() == ASYNC_STATUS_FINISHED) return;
    if (!Dialogs_Provider()->Poll(&r->answer)) return;
    FitAnswer(&r->answer);
    r->status.store(ASYNC_STATUS_FINISHED, std::memory_order_release);
}

double NumberOf(const std::string& text) {
    double v = 0.0;
    return String_ParseReal(text.c_str(), &v) ? v : 0.0;
}

int32_t Process(HTTP_REQ_CONTEXT* record, void*, int32_t* mapIndex) {
    auto* r = static_cast<DialogRequest*>(record);
    const DialogAnswer& a = r->answer;
    const double id = r->id;
    switch (r->ask.kind) {
    case kDialogInput:
    case kDialogQuestion: {
        const std::string result = a.ok ? a.text : std::string();
        const DsMapPair pairs[] = {{"id", id, nullptr},
                                   {"result", 0, result.c_str()},
                                   {"value", r->ask.kind == kDialogQuestion ? (a.ok ? 1.0 : 0.0) : NumberOf(result), nullptr},
                                   {"status", a.ok ? 1.0 : 0.0, nullptr}};
        *mapIndex = CreateDsMap(4, pairs);
        break;
    }
    case kDialogLogin: {
        const bool named = a.ok && !a.text.empty();
        const DsMapPair pairs[] = {{"id", id, nullptr},
                                   {"username", 0, named ? a.text.c_str() : ""},
                                   {"password", 0, named ? a.password.c_str() : ""},
                                   {"status", named ? double(a.text.size() + 1) : 0.0, nullptr}};
        *mapIndex = CreateDsMap(4, pairs);
        break;
    }
    default: {
        const DsMapPair pairs[] = {{"id", id, nullptr}, {"status", 1.0, nullptr}};
        *mapIndex = CreateDsMap(2, pairs);
        break;
    }
    }
    std::erase(g_Queue, r);
    ShowNext();
    return ASYNC_EVENT_DIALOG;
}

void Cleanup(HTTP_REQ_CONTEXT* record) {
    auto* r = static_cast<DialogRequest*>(record);
    std::erase(g_Queue, r);
    if (r->ask.kind == kDialogLogin) WipeText(r->ask.prompt);
    r->answer.Wipe();
}

}  // namespace

void DialogAnswer::Wipe() {
    WipeText(text);
    WipeText(password);
    ok = false;
}

// ---- the scripted provider -------------------------------------------------------------------

ScriptedDialogProvider::ScriptedDialogProvider(const char* script) : script_(script ? script : "") {}

ScriptedDialogProvider::~ScriptedDialogProvider() { WipeText(script_); }

std::string ScriptedDialogProvider::Next() {
    if (at_ > script_.size()) return "";
    size_t end = script_.find('|', at_);
    if (end == std::string::npos) end = script_.size();
    std::string token = script_.substr(at_, end - at_);
    at_ = end + 1;
    return token;
}

bool ScriptedDialogProvider::Ask(const DialogAsk& ask, DialogAnswer* answer) {
    *answer = DialogAnswer{};
    // A login's default password is never written down.
    asked += std::string(KindName(ask.kind)) + ": " + (ask.kind == kDialogLogin ? ask.caption : ask.prompt) + "\n";
    std::string token = Next();
    if (token == "ok" || token == "yes") {
        answer->ok = true;
        switch (ask.kind) {
        case kDialogInput: answer->text = ask.defaultText; break;
        case kDialogQuestion: answer->text = kYesText; break;
        case kDialogMessage: answer->text = kOkText; break;
        default: answer->text = ask.caption; answer->password = ask.prompt; break;
        }
    } else if (token.rfind("ok:", 0) == 0) {
        answer->ok = true;
        answer->text = token.substr(3);
        if (ask.kind == kDialogLogin) {
            const size_t hash = answer->text.find('#');
            if (hash != std::string::npos) {
                answer->password = answer->text.substr(hash + 1);
                answer->text.resize(hash);
            }
        } else if (ask.kind == kDialogQuestion) {
            answer->text = kYesText;
        }
    } else if (ask.kind == kDialogMessage) {
        // A message box has only OK.
        answer->ok = true;
        answer->text = kOkText;
    }
    WipeText(token);
    FitAnswer(answer);
    return answer->ok;
}

void DeferredDialogProvider::Open(const DialogAsk& ask) {
    ask_ = ask;
    open_ = true;
}

bool DeferredDialogProvider::Poll(DialogAnswer* answer) {
    if (!open_) return false;
    open_ = false;
    Ask(ask_, answer);
    // A login's default password goes with its dialog.
    WipeText(ask_.prompt);
    return true;
}

bool ScriptedDialogProvider::File(const FileDialogAsk& ask, std::string* path) {
    asked += std::string(ask.save ? "save: " : "open: ") + ask.fileName + " ." + ask.defaultExtension + "\n";
    const std::string token = Next();
    if (token.rfind("ok:", 0) != 0) return false;
    *path = token.substr(3);
    return true;
}

ErrorDialogButton ScriptedDialogProvider::ErrorButton(const char* text, bool allowIgnore) {
    asked += std::string("error: ") + (text ? text : "(none)") + (allowIgnore ? " [Ignore]" : "") + "\n";
    for (;;) {
        const std::string token = Next();
        if (token == "copy") return kErrorCopy;
        if (token == "clear") return kErrorClear;
        // The Ignore button is not there unless the error allows it.
        if (token == "ignore" && allowIgnore) return kErrorIgnore;
        if (token == "ignore") continue;
        return kErrorAbort;
    }
}

// ---- the provider ----------------------------------------------------------------------------

std::unique_ptr<DialogProvider> Dialogs_MakeWindowProvider() { return std::make_unique<WindowDialogProvider>(); }

DialogProvider* Dialogs_Provider() {
    KV_ASSERT(Thread_IsMain());
    if (g_Provider) return g_Provider;
    if (!g_Chosen) Dialogs_ChooseProvider();
    return g_Chosen.get();
}

void Dialogs_SetProvider(DialogProvider* provider) {
    KV_ASSERT(Thread_IsMain());
    g_Provider = provider;
}

void Dialogs_ChooseProvider() {
    KV_ASSERT(Thread_IsMain());
    if (char* script = Platform_GetEnv("KORVANE_DIALOG_ANSWERS")) {
        g_Chosen = std::make_unique<ScriptedDialogProvider>(script);
        std::memset(script, 0, std::strlen(script));
        KV_FREE(script);
        return;
    }
    if (PlatformWindow_HasDisplay() && !g_RunSettings.headless && !g_RunSettings.noErrorForms)
        g_Chosen = std::make_unique<WindowDialogProvider>();
    else
        g_Chosen = std::make_unique<UnansweredDialogProvider>();
}

// ---- modal -----------------------------------------------------------------------------------

void Dialog_ShowMessage(const char* text) {
    KV_ASSERT(Thread_IsMain());
    DialogAsk ask;
    ask.kind = kDialogMessage;
    ask.caption = Window_GetTitle();
    ask.prompt = text ? text : "";
    DialogAnswer answer;
    Debug_LogEvent(DEBUG_EVENT_OUTPUT, "Show modal dialog");
    const DebugServedWhileBlocked served;
    Dialogs_Provider()->Ask(ask, &answer);
}

bool Question_ShowModal(const char* caption, const char* prompt) {
    KV_ASSERT(Thread_IsMain());
    DialogAsk ask;
    ask.kind = kDialogQuestion;
    ask.caption = caption ? caption : "";
    ask.prompt = prompt ? prompt : "";
    DialogAnswer answer;
    Debug_LogEvent(DEBUG_EVENT_OUTPUT, "Show modal dialog");
    bool yes;
    {
        const DebugServedWhileBlocked served;
        yes = Dialogs_Provider()->Ask(ask, &answer);
    }
    GameConsole.Output(yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
    return yes;
}

bool InputQuery_ShowModal(const char* caption, const char* prompt, const char* defaultText, std::string* answer) {
    KV_ASSERT(Thread_IsMain());
    DialogAsk ask;
    ask.kind = kDialogInput;
    ask.caption = caption ? caption : "";
    ask.prompt = prompt ? prompt : "";
    ask.defaultText = defaultText ? defaultText : "";
    CutBytes(ask.defaultText, kDialogTextBytes);
    DialogAnswer a;
    Debug_LogEvent(DEBUG_EVENT_OUTPUT, "Show modal dialog");
    bool answered;
    {
        const DebugServedWhileBlocked served;
        answered = Dialogs_Provider()->Ask(ask, &a);
    }
    if (!answered) return false;
    FitAnswer(&a);
    *answer = a.text;
    return true;
}

// ---- asynchronous ----------------------------------------------------------------------------

int32_t DialogRequest_Create(int32_t kind, const char* caption, const char* prompt, const char* defaultText) {
    KV_ASSERT(Thread_IsMain());
    auto* r = new DialogRequest(Process, Cleanup);
    r->ask.kind = kind;
    r->ask.caption = caption ? caption : "";
    r->ask.prompt = prompt ? prompt : "";
    r->ask.defaultText = defaultText ? defaultText : "";
    CutBytes(r->ask.caption, kDialogTextBytes);
    CutBytes(r->ask.prompt, kDialogTextBytes);
    CutBytes(r->ask.defaultText, kDialogTextBytes);
    r->perFrame = PerFrame;
    const int32_t id = r->id;
    g_Queue.push_back(r);
    if (g_Queue.size() == 1) ShowNext();
    return id;
}

int32_t DialogQueue_Count() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_Queue.size());
}

void DialogQueue_Reset() {
    KV_ASSERT(Thread_IsMain());
    Dialogs_Overlay().Close();
    g_Queue.clear();
    g_Showing = false;
}

// ---- file dialogs ----------------------------------------------------------------------------

std::string FileDialog_DefaultExtension(const char* filter) {
    KV_ASSERT(Thread_IsMain());
    if (!filter) return "";
    const char* bar = std::strchr(filter, '|');
    if (!bar) return "";
    const char* dot = std::strchr(bar + 1, '.');
    if (!dot) return "";
    const char* end = std::strchr(dot + 1, '|');
    return end ? std::string(dot + 1, end) : std::string(dot + 1);
}

bool FileDialog_Run(bool save, const char* filter, const char* fileName, const char* directory, const char* title,
                    std::string* path) {
    KV_ASSERT(Thread_IsMain());
    FileDialogAsk ask;
    ask.save = save;
    ask.filter = filter ? filter : "|";
    ask.fileName = fileName ? fileName : "";
    CutBytes(ask.fileName, 259);
    ask.hasDirectory = directory != nullptr;
    ask.directory = directory ? directory : "";
    ask.hasTitle = title != nullptr;
    ask.title = title ? title : "";
    if (save) ask.defaultExtension = FileDialog_DefaultExtension(filter);
    // Whatever folder the player browses to, the game's working folder stays.
    char cwd[PATH_MAX];
    const bool haveCwd = getcwd(cwd, sizeof cwd) != nullptr;
    std::string chosen;
    const bool ok = Dialogs_Provider()->File(ask, &chosen);
    if (haveCwd && chdir(cwd) != 0) SystemConsole.Output("The working folder could not be restored\n");
    if (!ok || chosen.empty()) return false;
    *path = chosen;
    // Exactly that file, not its folder, becomes usable.
    LoadSave_AllowFile(save ? SaveAllowList : BundleAllowList, chosen.c_str());
    return true;
}

// ---- the error dialog ------------------------------------------------------------------------

int32_t ErrorDialog_Show(const char* text, bool allowIgnore) {
    KV_ASSERT(Thread_IsMain());
    std::string record = text ? text : "";
    bool hasText = true;
    for (int32_t presses = 0; presses < 64; ++presses) {
        switch (Dialogs_Provider()->ErrorButton(hasText ? record.c_str() : nullptr, allowIgnore)) {
        case kErrorIgnore:
            if (allowIgnore) return 0;
            break;
        case kErrorCopy:
            if (hasText) PlatformClipboard_SetText(record.c_str());
            break;
        case kErrorClear:
            hasText = false;
            record.clear();
            break;
        default:
            return 1;
        }
    }
    return 1;
}
