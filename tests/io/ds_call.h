// Calling the ds builtins from tables of steps: each step names a builtin,
// gives its arguments as compact text and says what it must answer and what
// it must report.
//
// Arguments, separated by ", ":
//   3, -1.5     reals           'ab'      a string
//   true/false  bools           u         undefined
//   i7          an int32        L0 M1 G2 Q0 S0 P0  references of the kinds
//   @name       the held value of that name (Hold)
// Answers as Describe writes them: reals as numbers, "'ab'" for strings,
// "true"/"false", "undefined", "ref ds_list 0", arrays as printed.
// The report is the raised error's text, else what the consoles printed
// (lines joined), else "".
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runner/code/builtins.h"
#include "runner/code/error.h"
#include "runner/core/reftype.h"
#include "support/builtin_call.h"
#include "support/capture.h"
#include "support/runtime_state.h"
#include "support/value_text.h"
#include "support/values.h"

inline std::string Describe(const RValue& v) {
    switch (RValue_GetKind(&v)) {
        case KIND_STRING: {
            std::string s(1, '\'');
            s += StringText(&v);
            s += '\'';
            return s;
        }
        case KIND_BOOL: return v.real != 0 ? "true" : "false";
        case KIND_UNDEFINED: return "undefined";
        case KIND_INT32: return std::string("i").append(std::to_string(v.i32));
        case KIND_INT64: return std::string("l").append(std::to_string(v.i64));
        default: return TextOf(v);
    }
}

struct DsStep {
    const char* call;
    const char* args;
    const char* answer;  // null: not checked
    const char* report = "";
};

class DsCalls {
public:
    // A value the steps can name as @name (taken over).
    void Hold(const std::string& name, RValue v) { held_[name] = HeldValue(v); }

    std::vector<HeldValue> Parse(const std::string& text) {
        std::vector<HeldValue> out;
        std::stringstream in(text);
        std::string t;
        while (std::getline(in, t, ',')) {
            while (!t.empty() && t[0] == ' ') t.erase(0, 1);
            if (t.empty()) continue;
            out.push_back(One(t));
        }
        return out;
    }

    // Runs a step: the answer and report it gave.
    std::pair<std::string, std::string> Run(const char* name, const std::string& args) {
        std::vector<HeldValue> values = Parse(args);
        std::vector<RValue*> pointers;
        for (HeldValue& v : values) pointers.push_back(&v);
        std::string report;
        std::string printed;
        HeldValue result;
        {
            ConsoleCapture console;
            result = CallBuiltinReportingArgs(name, &report, pointers);
            printed = console.all();
        }
        if (report.empty()) report = printed;
        while (!report.empty() && report.back() == '\n') report.pop_back();
        last_ = HeldValue();
        RValue_Copy(&last_, &result);
        return {Describe(result), report};
    }

    void Check(const std::vector<DsStep>& steps) {
        for (const DsStep& s : steps) {
            const auto [answer, report] = Run(s.call, s.args);
            const std::string where = std::string(s.call) + "(" + s.args + ")";
            if (s.answer) {
                EXPECT_EQ(answer, s.answer) << where;
            }
            EXPECT_EQ(report, s.report) << where;
        }
    }

    // The last answer, whole.
    const HeldValue& Last() const { return last_; }
    // Lets go of every value held, before the runtime they live in is reset.
    void Release() {
        held_.clear();
        last_ = HeldValue();
    }

private:
    HeldValue One(const std::string& t) {
        if (t[0] == '\'') {
            RValue v = Str(t.substr(1, t.size() - 2).c_str());
            return HeldValue(v);
        }
        if (t == "u") return HeldValue(Kind(KIND_UNDEFINED));
        if (t == "true" || t == "false") return HeldValue(Bool(t == "true"));
        if (t[0] == '@') {
            RValue v;
            RValue_Copy(&v, &held_.at(t.substr(1)));
            return HeldValue(v);
        }
        if (t[0] == 'i') return HeldValue(Kind(KIND_INT32, std::atoi(t.c_str() + 1)));
        static const std::map<char, int32_t> kTypes = {
            {'L', REFTYPE_DS_LIST}, {'M', REFTYPE_DS_MAP},   {'G', REFTYPE_DS_GRID},
            {'Q', REFTYPE_DS_QUEUE}, {'S', REFTYPE_DS_STACK}, {'P', REFTYPE_DS_PRIORITY},
        };
        if (auto it = kTypes.find(t[0]); it != kTypes.end())
            return HeldValue(Kind(KIND_REF, RefValue_Make(it->second, std::atoi(t.c_str() + 1))));
        return HeldValue(Real(std::strtod(t.c_str(), nullptr)));
    }

    std::map<std::string, HeldValue> held_;
    HeldValue last_;
};
