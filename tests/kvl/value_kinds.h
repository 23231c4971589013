// Values of every kind a variable or cell of compiled code holds, for the
// tables that check a fast path against the slow one: reals, int32 at its
// edge, an int64, a bool, a string, undefined and a real with flags set;
// and whether an operation raised.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kvl/kvl.h"
#include "kvl/raw.h"

inline std::vector<kvl::Value> KvlValueKinds() {
    std::vector<kvl::Value> v;
    for (double x : {0.0, 2.5, -7.0}) v.emplace_back(x);
    for (int32_t n : {0, 3, INT32_MAX}) v.push_back(kvl::Int32(n));
    v.push_back(kvl::Int64(int64_t{1} << 40));
    v.emplace_back(true);
    v.push_back(kvl::String("ab"));
    v.push_back(kvl::Undefined());
    RValue flagged = kvl::raw::Get(kvl::Value(4.0));
    flagged.flags = 0x13;
    v.emplace_back(flagged);
    return v;
}

// "ok " when op ran through, "error " when it raised a KVL exception.
inline std::string KvlRaised(const std::function<void()>& op) {
    try {
        op();
        return "ok ";
    } catch (const kvl::Exception&) {
        return "error ";
    }
}
