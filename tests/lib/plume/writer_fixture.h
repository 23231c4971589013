// What the writers' tests share: value trees made as scripts make them
// (members stored in the order given), and a writer called through its global
// method value on a buffer of its own, giving the bytes it wrote.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "plume_fixture.h"

namespace writer_test {

using kvl::Value;

// A struct whose members are stored in the order given.
Value Obj(std::initializer_list<std::pair<const char*, Value>> members);
Value Arr(std::initializer_list<Value> elements);
// An array of arrays of the values given: a table's rows, a 2D array's columns.
Value Rows(std::initializer_list<std::initializer_list<Value>> rows);
inline Value Str(const char* text) { return kvl::String(text); }
inline Value I32(int32_t n) { return kvl::Int32(n); }
inline Value I64(int64_t n) { return kvl::Int64(n); }
Value Ptr(uint64_t address);
// A value of kind null (what a script cannot write down).
Value Null();
// What the builtin `string` gives for v.
std::string StringOf(const Value& v);
// The bytes of a text.
inline std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace writer_test

class PlumeWriterTest : public PlumeTest {
public:
    // Calls `writer` with a new buffer (its type, alignment and size as given,
    // the position at `start`) followed by `args`; the bytes from `start` to
    // where the position was left, or the message of the error it raised in
    // `error` (the bytes written before it stay). The writer's result in
    // `returned` when asked.
    std::vector<uint8_t> Written(CodeLinkVarRef& writer, std::vector<kvl::Value> args, std::string* error = nullptr,
                                 int32_t type = 1, int32_t alignment = 1, uint32_t size = 16, uint32_t start = 0,
                                 kvl::Value* returned = nullptr);
    // The same as text.
    std::string WrittenText(CodeLinkVarRef& writer, std::vector<kvl::Value> args, std::string* error = nullptr) {
        const std::vector<uint8_t> b = Written(writer, std::move(args), error);
        return std::string(b.begin(), b.end());
    }
};
