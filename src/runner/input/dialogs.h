// The dialogs scripts open: modal message, question and text-entry dialogs,
// their asynchronous forms answered through the dialog event (Other 63), the
// open and save file dialogs and the error dialog. What is shown and how the
// answer comes back is a provider's: where someone can see them, the engine's
// own text-entry and login dialog in the game window and the system's message
// boxes, a script of answers (tests, runs without a display), or, with
// no one to answer, an answer of "cancelled" at once: nothing ever waits on a
// dialog no one can see. Main thread only.
//
// Asynchronous requests ride on the asynchronous request list (their ids
// come from its counter); they are queued and shown one at a time, oldest
// first, the next one when the previous one's event runs. A login password
// is never logged, and its copies are wiped once its event has run.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

enum DialogKind : int32_t { kDialogInput = 0, kDialogQuestion = 1, kDialogMessage = 2, kDialogLogin = 3 };

// What a dialog asks: a login carries the default user name in caption and
// the default password in prompt.
struct DialogAsk {
    int32_t kind = kDialogMessage;
    std::string caption, prompt, defaultText;
};

// The answer: ok (OK or Yes), the entered text, and for a login the user
// name in text and the password.
struct DialogAnswer {
    bool ok = false;
    std::string text, password;
    void Wipe();
};

struct FileDialogAsk {
    bool save = false;
    std::string filter, fileName, directory, title, defaultExtension;
    bool hasDirectory = false, hasTitle = false;
};

enum ErrorDialogButton : int32_t { kErrorAbort = 0, kErrorIgnore = 1, kErrorCopy = 2, kErrorClear = 3 };

class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    // A modal dialog of any kind; false when no one answered (cancelled).
    virtual bool Ask(const DialogAsk& ask, DialogAnswer* answer) = 0;
    // A modeless dialog shown now, answered by a later Poll.
    virtual void Open(const DialogAsk& ask) = 0;
    // Between frames: true once the open dialog has its answer.
    virtual bool Poll(DialogAnswer* answer) = 0;
    // A file dialog; false when cancelled.
    virtual bool File(const FileDialogAsk& ask, std::string* path) = 0;
    // The error dialog's next button press (Ignore is offered only when allowed).
    virtual ErrorDialogButton ErrorButton(const char* text, bool allowIgnore) = 0;
};

// A provider whose modeless dialogs answer the way its modal ones do, at
// the first Poll after Open.
class DeferredDialogProvider : public DialogProvider {
public:
    void Open(const DialogAsk& ask) override;
    bool Poll(DialogAnswer* answer) override;

private:
    DialogAsk ask_;
    bool open_ = false;
};

// Answers from a script, one per dialog in the order they are asked:
// "ok", "ok:TEXT" (a login's TEXT is "user#password"), "cancel", "yes", "no"
// and, for the error dialog, "abort", "ignore", "copy", "clear". Answers are
// separated by '|'. When the script runs out every dialog is cancelled (the
// error dialog aborted).
class ScriptedDialogProvider : public DeferredDialogProvider {
public:
    explicit ScriptedDialogProvider(const char* script);
    ~ScriptedDialogProvider() override;
    bool Ask(const DialogAsk& ask, DialogAnswer* answer) override;
    bool File(const FileDialogAsk& ask, std::string* path) override;
    ErrorDialogButton ErrorButton(const char* text, bool allowIgnore) override;
    // What was asked, one line per dialog (tests).
    std::string asked;

private:
    std::string Next();
    std::string script_;
    size_t at_ = 0;
};

// The provider in use (never null). Setting null goes back to the start-up
// choice; the provider set stays the caller's.
DialogProvider* Dialogs_Provider();
void Dialogs_SetProvider(DialogProvider* provider);
// The provider of a display someone can answer on: text-entry and login
// dialogs drawn by the engine in the game window (dialog_overlay.h), the
// system's boxes for the rest.
std::unique_ptr<DialogProvider> Dialogs_MakeWindowProvider();
// The start-up choice: KORVANE_DIALOG_ANSWERS set gives a script of answers,
// a display someone can answer on gives the window provider above, anything
// else answers every dialog with "cancelled".
void Dialogs_ChooseProvider();

// ---- the modal dialogs -----------------------------------------------------------------------

void Dialog_ShowMessage(const char* text);
bool Question_ShowModal(const char* caption, const char* prompt);
// The answer stays as it was when cancelled.
bool InputQuery_ShowModal(const char* caption, const char* prompt, const char* defaultText, std::string* answer);

// ---- the asynchronous dialogs ----------------------------------------------------------------

// Queues a request (shown at once when it is the only one); its id.
int32_t DialogRequest_Create(int32_t kind, const char* caption, const char* prompt, const char* defaultText);
// Requests queued and not yet answered (tests).
int32_t DialogQueue_Count();
// Drops every queued request's dialog state (shutdown; the request list frees the records).
void DialogQueue_Reset();

// ---- file and error dialogs ------------------------------------------------------------------

// The text after the first '.' following the first '|' of the filter, up to
// the next '|'; empty when there is none.
std::string FileDialog_DefaultExtension(const char* filter);
// The chosen path (the working folder kept), or false when cancelled.
bool FileDialog_Run(bool save, const char* filter, const char* fileName, const char* directory, const char* title,
                    std::string* path);
// The error dialog: 1 Abort, 0 Ignore. Copy puts the text on the clipboard,
// Clear forgets it.
int32_t ErrorDialog_Show(const char* text, bool allowIgnore);

// The longest texts a dialog carries: defaults and answers in bytes, entered
// texts per field in characters.
constexpr size_t kDialogTextBytes = 8193;
constexpr size_t kDialogFieldChars = 4096;
