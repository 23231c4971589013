#include "plume_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runner/core/gc.h"
#include "runner/core/reftype.h"
#include "runner/run/game_load.h"
#include "support/runtime_state.h"
#include "wadkit.h"
#include "wad_desc.h"

namespace {

// What the tests call beyond the library's links.
CodeLinkVarRef tv_message = {"message", -1};
CodeLinkBuiltinRef tb_struct_names = {"variable_struct_get_names", 0};
CodeLinkBuiltinRef tb_struct_get = {"variable_struct_get", 0};
CodeLinkBuiltinRef tb_array_sort = {"array_sort", 0};
CodeLinkBuiltinRef tb_typeof = {"typeof", 0};

}  // namespace

std::string PlumeTest::Description() {
    std::string text = "header version=17 project=\"plume_tests\" rooms=0\n";
#define LINK_GLOBAL_SCRIPT(asset) text += "code " LINK_NAME(LINK_FN_GLOBAL_SCRIPT(asset)) "\n";
#define LINK_SCRIPT(name) text += "code " LINK_NAME(LINK_FN_SCRIPT(name)) "\n";
#include "lib/plume/links.def"
#define LINK_GLOBAL_SCRIPT(asset) text += "glob " LINK_NAME(LINK_FN_GLOBAL_SCRIPT(asset)) "\n";
#include "lib/plume/links.def"
    // Constructors are script assets marked as such, so that `new` takes them.
    text += "script __PlumeFromYAMLBufferTokenizer kvl_Script___PlumeFromYAMLBufferTokenizer constructor\n";
    text += "script __PlumeFromYAMLBufferBuilder kvl_Script___PlumeFromYAMLBufferBuilder constructor\n";
    return text + "room rm_first\n";
}

void PlumeTest::SetUp() {
    WadFixture::SetUp();
    CLinkTableBuilder& b = builder_;
#define LINK_GLOBAL(name) b.Global(&plume::v_##name);
#define LINK_VARIABLE(name) b.Variable(&plume::v_##name);
#define LINK_BUILTIN(name) b.Builtin(&plume::b_##name);
#define LINK_BUILTIN_NAMED(name, text) b.Builtin(&plume::b_##name);
#define LINK_GLOBAL_SCRIPT(asset) b.Code(LINK_NAME(LINK_FN_GLOBAL_SCRIPT(asset)), LINK_FN_GLOBAL_SCRIPT(asset));
#define LINK_SCRIPT(name) b.Code(LINK_NAME(LINK_FN_SCRIPT(name)), LINK_FN_SCRIPT(name), &plume::r_##name);
#include "lib/plume/links.def"
    b.Variable(&tv_message);
    for (CodeLinkBuiltinRef* r : {&tb_struct_names, &tb_struct_get, &tb_array_sort, &tb_typeof}) b.Builtin(r);
    b.Install();

    WadDescription desc;
    std::string error;
    ASSERT_TRUE(WadDesc_Parse(Description(), ".", desc, error)) << error;
    WadImage game, side;
    ASSERT_TRUE(WadDesc_Build(desc, game, side, error)) << error;
    image_ = game.bytes;
    capture_ = std::make_unique<ConsoleCapture>();
    Wad_SetLoadSteps({.registerBuiltins = true});
    Wad_SetImage(image_.data(), static_cast<uint32_t>(image_.size()));
    ASSERT_TRUE(RunnerLoadGame("/nonexistent-korvane-dir/data.win", true) && Runner_ReadHeaderChunks() &&
                LoadGameData())
        << Wad_LastError();
    ASSERT_EQ(CodeLink_UnresolvedBuiltinCount(), 0);
    RuntimeState_MakeGlobals();
    Error_SetThrowing(true);
    ASSERT_TRUE(Script_Prepare());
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
            default: return f.CallMethod(method, args[0], args[1], args[2], args[3], args[4]);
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
    if (position) EXPECT_EQ(b->position, position_) << "the buffer's position moved";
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
        case KIND_PTR: std::snprintf(text, sizeof text, "ptr %llx", static_cast<unsigned long long>(r.i64)); return text;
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
        default: std::snprintf(text, sizeof text, "<kind %u>", RValue_GetKind(&r)); return text;
    }
}
