#include "runner/input/dialog_functions.h"

#include <string>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/memory.h"
#include "runner/code/args.h"
#include "runner/core/refstring.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_text.h"
#include "runner/input/dialogs.h"
#include "runner/input/input_state.h"
#include "runner/window/window.h"

namespace {

// A value of any kind as the text it prints as.
std::string Printed(const RValue* v) {
    char* start = nullptr;
    char* pos = nullptr;
    size_t capacity = 0;
    RValue_AppendText(&pos, &start, &capacity, v);
    std::string s = start ? start : "";
    if (start) KV_FREE(start);
    return s;
}

// The dialogs are titled as the game's window is.
const char* Caption() { return Window_GetTitle(); }

void FileDialog(RValue& r, RValue* a, bool save, bool ext) {
    const char* filter = ZZGS(a, 0);
    const char* name = ZZGS(a, 1);
    const char* directory = ext ? ZZGS(a, 2) : nullptr;
    const char* title = ext ? ZZGS(a, 3) : nullptr;
    std::string path;
    FileDialog_Run(save, filter, name, directory, title, &path);
    RValue_SetStringCopy(&r, path.c_str());
    IO_Clear();
}

}  // namespace

void F_ShowMessage(RValue&, CInstance*, CInstance*, int, RValue* a) {
    Dialog_ShowMessage(Printed(&a[0]).c_str());
    IO_Clear();
}

void F_ShowQuestion(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    const bool yes = Question_ShowModal(Caption(), Printed(&a[0]).c_str());
    Builtin_SetReal(r, yes ? 1.0 : 0.0);
    IO_Clear();
}

void F_ShowMessageAsync(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    Builtin_SetReal(r, DialogRequest_Create(kDialogMessage, Caption(), Printed(&a[0]).c_str(), nullptr));
    IO_Clear();
}

void F_ShowQuestionAsync(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    Builtin_SetReal(r, DialogRequest_Create(kDialogQuestion, Caption(), Printed(&a[0]).c_str(), nullptr));
    IO_Clear();
}

void F_ShowError(RValue&, CInstance*, CInstance*, int, RValue* a) {
    const char* message = ZZGS(a, 0);
    (void)ZZGB(a, 1);
    // The message is the error's text as it is: never a format.
    Error_RaiseText(message ? message : "");
}

void F_ShowInfo(RValue&, CInstance*, CInstance*, int, RValue*) {
    GameConsole.Output("show_info(str) not supported\n");
    IO_Clear();
}

void F_LoadInfo(RValue& r, CInstance*, CInstance*, int, RValue*) {
    GameConsole.Output("load_info(str) not supported\n");
    Builtin_SetReal(r, 0.0);
}

void F_GetInteger(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    const char* prompt = ZZGS(a, 0);
    std::string answer;
    if (InputQuery_ShowModal(Caption(), prompt, Printed(&a[1]).c_str(), &answer)) {
        double v = 0.0;
        Builtin_SetReal(r, String_ParseReal(answer.c_str(), &v) ? v : 0.0);
    } else {
        Builtin_SetUndefined(r);
    }
    IO_Clear();
}

void F_GetString(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    const char* prompt = ZZGS(a, 0);
    std::string answer;
    if (!InputQuery_ShowModal(Caption(), prompt, Printed(&a[1]).c_str(), &answer)) answer.clear();
    RValue_SetStringCopy(&r, answer.c_str());
    IO_Clear();
}

void F_GetStringAsync(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    const char* prompt = ZZGS(a, 0);
    Builtin_SetReal(r, DialogRequest_Create(kDialogInput, Caption(), prompt, Printed(&a[1]).c_str()));
}

void F_GetIntegerAsync(RValue& r, CInstance* self, CInstance* other, int argc, RValue* a) {
    F_GetStringAsync(r, self, other, argc, a);
}

void F_GetLoginAsync(RValue& r, CInstance*, CInstance*, int, RValue* a) {
    const char* user = ZZGS(a, 0);
    const char* password = ZZGS(a, 1);
    Builtin_SetReal(r, DialogRequest_Create(kDialogLogin, user, password, nullptr));
}

void F_GetOpenFilename(RValue& r, CInstance*, CInstance*, int, RValue* a) { FileDialog(r, a, false, false); }
void F_GetSaveFilename(RValue& r, CInstance*, CInstance*, int, RValue* a) { FileDialog(r, a, true, false); }
void F_GetOpenFilenameExt(RValue& r, CInstance*, CInstance*, int, RValue* a) { FileDialog(r, a, false, true); }
void F_GetSaveFilenameExt(RValue& r, CInstance*, CInstance*, int, RValue* a) { FileDialog(r, a, true, true); }
