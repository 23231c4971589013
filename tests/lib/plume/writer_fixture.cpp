#include "writer_fixture.h"

#include <cstring>

#include "runner/code/builtins.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/refstring.h"
#include "runner/world/struct_functions.h"

namespace writer_test {

Value Obj(std::initializer_list<std::pair<const char*, Value>> members) {
    RValue s{};
    RValue_NewStruct(&s);
    for (const auto& [name, value] : members) {
        RValue key{};
        RValue_NewStringRef(&key, name);
        Variable_StructSet(nullptr, nullptr, &s, &key, &kvl::raw::Get(value));
        RValue_Release(&key);
    }
    return kvl::raw::Adopt(s);
}

Value Arr(std::initializer_list<Value> elements) {
    RValue a{};
    RValue_NewArrayLiteral(nullptr, a, 0, nullptr);
    for (const Value& e : elements) RValue_ArrayPush(&a, &kvl::raw::Get(e));
    return kvl::raw::Adopt(a);
}

Value Rows(std::initializer_list<std::initializer_list<Value>> rows) {
    std::vector<Value> made;
    for (const auto& row : rows) made.push_back(Arr(row));
    RValue a{};
    RValue_NewArrayLiteral(nullptr, a, 0, nullptr);
    for (const Value& r : made) RValue_ArrayPush(&a, &kvl::raw::Get(r));
    return kvl::raw::Adopt(a);
}

Value Ptr(uint64_t address) {
    RValue p{};
    p.i64 = int64_t(address);
    p.kind = KIND_PTR;
    return Value(p);
}

Value Null() {
    RValue n{};
    n.kind = KIND_NULL;
    return Value(n);
}

std::string StringOf(const Value& v) {
    int32_t index = -1;
    EXPECT_TRUE(Function_Find("string", &index));
    RValue result{};
    result.kind = KIND_UNDEFINED;
    RValue arg = kvl::raw::Get(v);
    RValue* argv[1] = {&arg};
    Function_CallByIndex(nullptr, nullptr, result, 1, index, argv);
    std::string text = RValue_StringText(&result);
    RValue_Release(&result);
    return text;
}

}  // namespace writer_test

std::vector<uint8_t> PlumeWriterTest::Written(CodeLinkVarRef& writer, std::vector<kvl::Value> args, std::string* error,
                                              int32_t type, int32_t alignment, uint32_t size, uint32_t start,
                                              kvl::Value* returned) {
    const int32_t id = Buffer_Create(int32_t(size), type, alignment);
    Buf(id)->position = start;
    args.insert(args.begin(), Ref(id));
    const kvl::Value r = Call(writer, args, error);
    if (returned) *returned = r;
    IBuffer* b = Buf(id);
    std::vector<uint8_t> bytes;
    if (b && b->position > start) bytes.assign(b->data + start, b->data + b->position);
    Buffer_Free(id);
    return bytes;
}
