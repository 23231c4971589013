// The dialog builtins of the interaction family: modal and asynchronous
// message, question and text-entry dialogs, the file dialogs, show_error and
// the two information builtins this platform does not support.
#pragma once
#include "runner/code/builtins.h"

void F_ShowMessage(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ShowQuestion(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ShowMessageAsync(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ShowQuestionAsync(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ShowError(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ShowInfo(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LoadInfo(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GetInteger(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GetIntegerAsync(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GetString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GetStringAsync(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GetLoginAsync(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GetOpenFilename(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GetSaveFilename(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GetOpenFilenameExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GetSaveFilenameExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
