// Calling a registered builtin by name the way running code does: through the
// builtin table, with the arguments as pointers. The arguments stay the
// caller's: nothing of them is released here.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "runner/code/builtins.h"
#include "runner/code/error.h"
#include "runner/core/object.h"
#include "runner/core/variables.h"
#include "support/value_text.h"
#include "support/values.h"

class CInstance;

// Calls into `result` (what the builtin set stays there when it throws).
inline void CallBuiltinInto(HeldValue& result, const char* name, std::vector<RValue>& args, CInstance* self,
                            CInstance* other) {
    int32_t id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    Function_CallByIndex(self, other, result, int(args.size()), id, pointers.data());
}

inline HeldValue CallBuiltin(const char* name, std::vector<RValue>& args, CInstance* self = nullptr,
                             CInstance* other = nullptr) {
    HeldValue result;
    result.kind = KIND_UNDEFINED;
    CallBuiltinInto(result, name, args, self, other);
    return result;
}

// The same, where a raised error becomes a script exception: its message
// lands in `error` (empty when nothing was thrown), and the result keeps what
// the builtin set before it threw.
inline HeldValue CallBuiltinCatching(const char* name, std::vector<RValue>& args, std::string* error) {
    error->clear();
    HeldValue result;
    result.kind = KIND_UNDEFINED;
    try {
        CallBuiltinInto(result, name, args, nullptr, nullptr);
    } catch (ZZKVLException& ex) {
        const RValue* e = Exception_ValueOf(&ex);
        const int32_t message = Variable_FindId("message");
        const RValue* text = message < 0 ? nullptr : e->obj->FindSlot(message);
        *error = StringText(text);
    }
    return result;
}

// Calls with bitwise copies of the given values, while errors are reported
// rather than thrown (Error_SetThrowing off): the raised text lands in
// *error, empty when nothing was raised, and the pending error is cleared.
inline HeldValue CallBuiltinReportingArgs(const char* name, std::string* error, std::vector<RValue*>& pointers) {
    int32_t id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    HeldValue result;
    result.kind = KIND_UNDEFINED;
    Error_ClearPending();
    Function_CallByIndex(nullptr, nullptr, result, int(pointers.size()), id, pointers.data());
    *error = LastError();
    Error_ClearPending();
    return result;
}

// The same with the values themselves (kept until the call returns); the
// raised text goes to *error when it is given.
inline HeldValue CallBuiltinReportingValues(const char* name, std::vector<RValue> args, std::string* error = nullptr) {
    std::vector<RValue*> pointers;
    for (RValue& a : args) pointers.push_back(&a);
    std::string raised;
    HeldValue r = CallBuiltinReportingArgs(name, &raised, pointers);
    if (error) *error = raised;
    return r;
}

template <class... T>
inline HeldValue CallBuiltinReporting(const char* name, std::string* error, const T&... given) {
    std::array<RValue, sizeof...(T)> values{static_cast<const RValue&>(given)...};
    std::vector<RValue*> pointers;
    for (RValue& v : values) pointers.push_back(&v);
    return CallBuiltinReportingArgs(name, error, pointers);
}

// The message of the script error f raises ("" when none); raised errors
// throw while f runs.
template <class F>
std::string RaisedMessage(F&& f) {
    Error_SetThrowing(true);
    std::string message;
    try {
        f();
    } catch (ZZKVLException& ex) {
        const RValue* e = Exception_ValueOf(&ex);
        const int32_t id = Variable_FindId("message");
        message = StringText(id < 0 ? nullptr : e->obj->FindSlot(id));
    }
    Error_SetThrowing(false);
    return message;
}

// The message a builtin called with this self and other raises ("" when none).
inline std::string RaisedBy(const char* name, std::vector<RValue> args, CInstance* self = nullptr,
                            CInstance* other = nullptr) {
    return RaisedMessage([&] { CallBuiltin(name, args, self, other); });
}

// Calls with values the call owns: they are released afterwards.
inline HeldValue CallTaking(const char* name, std::vector<RValue> args) {
    HeldValue result = CallBuiltin(name, args);
    for (RValue& a : args) RValue_Release(&a);
    return result;
}

// The message the call raises ("" when none), with values the call owns.
inline std::string RaisedTaking(const char* name, std::vector<RValue> args) {
    std::string error;
    HeldValue result = CallBuiltinCatching(name, args, &error);
    for (RValue& a : args) RValue_Release(&a);
    return error;
}
