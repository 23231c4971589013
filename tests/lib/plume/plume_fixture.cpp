#include "plume_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runner/core/gc.h"
#include "runner/core/reftype.h"
#include "runner/io/ds_grid.h"
#include "runner/run/game_load.h"
#include "support/plume_runtime.h"
#include "support/runtime_state.h"

namespace {

// What the tests call beyond the library's links.
CodeLinkVarRef tv_message = {"message", -1};
CodeLinkBuiltinRef tb_struct_names = {"variable_struct_get_names", 0};
CodeLinkBuiltinRef tb_struct_get = {"variable_struct_get", 0};
CodeLinkBuiltinRef tb_array_sort = {"array_sort", 0};
CodeLinkBuiltinRef tb_typeof = {"typeof", 0};
CodeLinkBuiltinRef tb_struct_set = {"variable_struct_set", 0};

}  // namespace

void PlumeTest::SetUp() {
    WadFixture::SetUp();
    capture_ = std::make_unique<ConsoleCapture>();
    std::string error;
    ASSERT_TRUE(PlumeRuntime_Load(&image_, &builder_, &error, [this](CLinkTableBuilder& b) {
        b.Variable(&tv_message);
        for (CodeLinkBuiltinRef* r : {&tb_struct_names, &tb_struct_get, &tb_array_sort, &tb_typeof, &tb_struct_set})
            b.Builtin(r);
        if (links_) links_(b);
    }, assets_)) << error;
}

void PlumeTest::TearDown() {
    Buffer_FreeAll();
    capture_.reset();
    WadFixture::TearDown();
}

int32_t PlumeTest::NewBuffer(const std::vector<uint8_t>& bytes, uint32_t position, int32_t type, int32_t alignment) {
    const int32_t id = Buffer_Create(static_cast<int32_t>(bytes.size()), type, alignment);
    IBuffer* b = Buffer_Get(id);
    if (!bytes.empty()) std::memcpy(b->data, bytes.data(), bytes.size());
    b->position = position;
    return id;
}

kvl::Value PlumeTest::Ref(int32_t id) {
    RValue v{};
    RValue_InitRef(&v, REFTYPE_BUFFER, id);
    return kvl::Value(v);
}

kvl::Value PlumeTest::Global(CodeLinkVarRef& global) { return kvl::Global(global); }

kvl::Value PlumeTest::Call(CodeLinkVarRef& global, std::vector<kvl::Value> args, std::string* error) {
    ZZObjectBase* g = GC_GetGlobalObject();
    RValue scratch{};
    scratch.kind = KIND_UNDEFINED;
    kvl::Frame f(g, g, &scratch);
    kvl::Value method = kvl::Global(global);
    if (error) error->clear();
    try {
        kvl::TryBlock block;
        switch (args.size()) {
            case 0: return f.CallMethod(method);
            case 1: return f.CallMethod(method, args[0]);
            case 2: return f.CallMethod(method, args[0], args[1]);
            case 3: return f.CallMethod(method, args[0], args[1], args[2]);
            case 4: return f.CallMethod(method, args[0], args[1], args[2], args[3]);
            case 5: return f.CallMethod(method, args[0], args[1], args[2], args[3], args[4]);
            default: return f.CallMethod(method, args[0], args[1], args[2], args[3], args[4], args[5]);
        }
    } catch (const kvl::Exception& e) {
        kvl::Value v(e.value);
        kvl::Value message = f.Of(v, tv_message);
        const std::string text = message.Text() ? message.Text() : "";
        if (error) *error = text;
        else ADD_FAILURE() << "unexpected error: " << text;
        return kvl::Value();
    }
}

KeepsBuffer::KeepsBuffer(int32_t id) : id_(id) {
    IBuffer* b = Buffer_Get(id);
    bytes_.assign(b->data, b->data + b->size);
    position_ = b->position;
}

void KeepsBuffer::Check(bool position) const {
    IBuffer* b = Buffer_Get(id_);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(b->data, b->data + b->size), bytes_) << "the buffer's bytes or size changed";
    if (position) {
        EXPECT_EQ(b->position, position_) << "the buffer's position moved";
    }
}

std::string Show(const kvl::Value& v) {
    const RValue& r = kvl::raw::Get(v);
    char text[64];
    switch (RValue_GetKind(&r)) {
        case KIND_REAL: std::snprintf(text, sizeof text, "%.17g", r.real); return text;
        case KIND_INT32: std::snprintf(text, sizeof text, "%di", r.i32); return text;
        case KIND_INT64: std::snprintf(text, sizeof text, "%lldL", static_cast<long long>(r.i64)); return text;
        case KIND_BOOL: return r.real != 0 ? "true" : "false";
        case KIND_UNDEFINED: return "undefined";
        case KIND_STRING: return "\"" + std::string(RValue_StringText(&r)) + "\"";
        case KIND_PTR:
            std::snprintf(text, sizeof text, "ptr %llx", static_cast<unsigned long long>(r.i64));
            return text;
        case KIND_ARRAY: {
            std::string s = "[";
            const int32_t n = RValue_ArrayLength(&r);
            for (int32_t i = 0; i < n; ++i) {
                if (i) s += ",";
                s += Show(kvl::Value(*RValue_ArrayElementPtr(&r, i)));
            }
            return s + "]";
        }
        case KIND_OBJECT: {
            ZZObjectBase* g = GC_GetGlobalObject();
            RValue scratch{};
            scratch.kind = KIND_UNDEFINED;
            kvl::Frame f(g, g, &scratch);
            kvl::Value names = f.Call(tb_struct_names, v);
            std::vector<std::string> keys;
            const RValue& n = kvl::raw::Get(names);
            for (int32_t i = 0; i < RValue_ArrayLength(&n); ++i)
                keys.push_back(RValue_StringText(RValue_ArrayElementPtr(&n, i)));
            std::sort(keys.begin(), keys.end());
            std::string s = "{";
            for (size_t i = 0; i < keys.size(); ++i) {
                kvl::Value member = f.Call(tb_struct_get, v, kvl::String(keys[i].c_str()));
                s += (i ? "," : "") + keys[i] + ":" + Show(member);
            }
            return s + "}";
        }
        case KIND_REF:
            std::snprintf(text, sizeof text, "ref %x:%d", RefValue_Type(r.i64), RefValue_Index(r.i64));
            return text;
        default: std::snprintf(text, sizeof text, "<kind %u>", RValue_GetKind(&r)); return text;
    }
}

void PlumeTest::RunReadCases(CodeLinkVarRef& reader, const std::vector<ReadCase>& cases) {
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t id = NewBuffer(c.bytes, 0);
        KeepsBuffer keep(id);
        std::string error;
        const kvl::Value v = Call(reader, {Ref(id), kvl::Value(c.offset)}, &error);
        EXPECT_EQ(error.empty() ? Show(v) : error, c.value);
        keep.Check();
    }
}

kvl::Value PlumeTest::MakeTable(const std::vector<std::vector<std::string>>& rows) {
    RValue table{};
    RValue_NewArrayLiteral(nullptr, table, 0, nullptr);
    for (const auto& cells : rows) {
        RValue row{};
        RValue_NewArrayLiteral(nullptr, row, 0, nullptr);
        for (const std::string& cell : cells) {
            RValue text{};
            RValue_NewStringRef(&text, cell.c_str());
            RValue_ArrayPush(&row, &text);
            RValue_Release(&text);
        }
        RValue_ArrayPush(&table, &row);
        RValue_Release(&row);
    }
    kvl::Value v(table);
    RValue_Release(&table);
    return v;
}

kvl::Value PlumeTest::Config(const char* column, const kvl::Value& ignore, const kvl::Value& numeric) {
    ZZObjectBase* g = GC_GetGlobalObject();
    RValue scratch{};
    scratch.kind = KIND_UNDEFINED;
    kvl::Frame f(g, g, &scratch);
    kvl::Value config = kvl::NewStruct(), entry = kvl::NewStruct();
    if (!ignore.IsUndefined()) f.Call(tb_struct_set, entry, "ignore"_k, ignore);
    if (!numeric.IsUndefined()) f.Call(tb_struct_set, entry, "numeric"_k, numeric);
    f.Call(tb_struct_set, config, kvl::String(column), entry);
    return config;
}

std::string PlumeTest::GridText(int32_t grid) {
    CDS_Grid* g = DsGrid_Find(grid);
    if (!g) return "no grid";
    const int32_t w = g->width, h = g->height;
    std::string s = std::to_string(w) + "x" + std::to_string(h);
    for (int32_t x = 0; x < w; ++x)
        for (int32_t y = 0; y < h; ++y) {
            s += " (" + std::to_string(x) + "," + std::to_string(y) + ")=" + Show(kvl::Value(*g->Cell(x, y)));
        }
    return s;
}
