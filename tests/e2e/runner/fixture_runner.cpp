// The runner's own entry linked with a test program's compiled functions,
// for end-to-end tests of the process: its global scripts log a line and end
// the game with the code 3, throw an exception nobody catches, or catch a
// runtime error and log the line its stack trace names, or read a struct's
// field after the field was removed and its cell given to another struct, or
// walk a ds grid through a cursor and its rows while the grid is resized,
// destroyed and made again, or fill a vertex buffer through a cursor mixed
// with writes by name, or call compiled functions with values made for the
// call (one throws, one recurses); an object's events
// make garbage for 600 frames and log what the collector left in its table
// (code a bytecode game cannot run: it reads the table itself). The audio
// output is a recording device that says, when shutdown stops it, whether
// the window was still there.
#include <cstdio>
#include <memory>

#include "kvl/kvl.h"
#include "platform/audio_device/audio_device.h"
#include "platform/window/window.h"
#include "runner/core/array.h"
#include "runner/core/gc.h"
#include "runner/core/object_kinds.h"
#include "runner/core/variables.h"
#include "runner/gfx/vertex_buffer.h"
#include "runner/run/main_entry.h"

namespace {

CodeLinkBuiltinRef b_show_debug_message = {"show_debug_message", 0};
CodeLinkBuiltinRef b_game_end = {"game_end", 0};
CodeLinkBuiltinRef b_variable_struct_remove = {"variable_struct_remove", 0};
CodeLinkBuiltinRef b_ds_grid_create = {"ds_grid_create", 0};
CodeLinkBuiltinRef b_ds_grid_resize = {"ds_grid_resize", 0};
CodeLinkBuiltinRef b_ds_grid_destroy = {"ds_grid_destroy", 0};
CodeLinkBuiltinRef b_vertex_format_begin = {"vertex_format_begin", 0};
CodeLinkBuiltinRef b_vertex_format_add_position = {"vertex_format_add_position", 0};
CodeLinkBuiltinRef b_vertex_format_add_colour = {"vertex_format_add_colour", 0};
CodeLinkBuiltinRef b_vertex_format_end = {"vertex_format_end", 0};
CodeLinkBuiltinRef b_vertex_create_buffer = {"vertex_create_buffer", 0};
CodeLinkBuiltinRef b_vertex_begin = {"vertex_begin", 0};
CodeLinkBuiltinRef b_vertex_end = {"vertex_end", 0};
CodeLinkBuiltinRef b_vertex_position = {"vertex_position", 0};
CodeLinkBuiltinRef b_vertex_colour = {"vertex_colour", 0};
CodeLinkBuiltinRef b_vertex_get_number = {"vertex_get_number", 0};
CodeLinkBuiltinRef b_kvl_release_mode = {"kvl_release_mode", 0};
CodeLinkVarRef v_stacktrace = {"stacktrace", -1};
CodeLinkVarRef v_a = {"a", -1};
CodeLinkVarRef v_b = {"b", -1};
CodeLinkVarRef v_message = {"message", -1};

// show_debug_message("fixture: {0} + {1}", 1, 2); game_end(3); show_debug_message("after game_end");
KVL_SCRIPT(kvl_GlobalScript_fixture) {
    kvl::Frame f(self, other, result);
    f.Line(1), f.Call(b_show_debug_message, "fixture: {0} + {1}"_k, 1, 2);
    f.Line(2), f.Call(b_game_end, 3);
    f.Line(3), f.Call(b_show_debug_message, "after game_end"_k);
    return f.Return();
}

// A second global script: preparation stops running them once the game is ending.
KVL_SCRIPT(kvl_GlobalScript_late) {
    kvl::Frame f(self, other, result);
    f.Line(1), f.Call(b_show_debug_message, "late global script ran"_k);
    return f.Return();
}

// throw "fixture: thrown"; nothing catches it.
KVL_SCRIPT(kvl_GlobalScript_throw) {
    kvl::Frame f(self, other, result);
    kvl::Throw("fixture: thrown"_k);
}

// try {
//     var s = "fixture";
//     s -= 1;
// } catch (e) {
//     show_debug_message(e.stacktrace[0]);
// }
KVL_SCRIPT(kvl_GlobalScript_lines) {
    kvl::Frame f(self, other, result);
    try {
        kvl::TryBlock block;
        kvl::Value s = (f.Line(2), "fixture"_k);
        f.Line(3), s -= 1;
    } catch (const kvl::Exception& e) {
        kvl::Value err = e.value;
        f.Line(5), f.Call(b_show_debug_message, kvl::At(f.Of(err, v_stacktrace), 0));
    }
    return f.Return();
}

// var o = { a: 1 };
// o.a += 1;
// variable_struct_remove(o, "a");
// var p = { b: 99 };                 (the cell o.a had is p.b's now)
// o.a = 5;
// o.a += 1;
// show_debug_message("fields: o.a {0}, p.b {1}", o.a, p.b);
KVL_SCRIPT(kvl_GlobalScript_fields) {
    kvl::Frame f(self, other, result);
    kvl::Value o = (f.Line(1), f.Struct(v_a, 1));
    f.Line(2), kvl::Field(o.AsObject(), v_a) += 1;
    f.Line(3), f.Call(b_variable_struct_remove, o, "a"_k);
    kvl::Value p = (f.Line(4), f.Struct(v_b, 99));
    f.Line(5), kvl::Field(o.AsObject(), v_a) = 5;
    f.Line(6), kvl::Field(o.AsObject(), v_a) += 1;
    f.Line(7), f.Call(b_show_debug_message, "fields: o.a {0}, p.b {1}"_k, kvl::Field(o.AsObject(), v_a),
                      kvl::Field(p.AsObject(), v_b));
    return f.Return();
}

// function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
KVL_SCRIPT(kvl_Script_fib) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    if (f.Line(1), args[0] < 2) return f.Return(args[0]);
    kvl::Value first = (f.Line(2), f.Call(kvl_Script_fib, args[0] - 1));  // the left operand first
    return f.Return(first + f.Call(kvl_Script_fib, args[0] - 2));
}
// function shout(s) { s += "!"; return s; }
KVL_SCRIPT(kvl_Script_shout) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(1), args[0] += "!"_k;
    return f.Line(2), f.Return(args[0]);
}
// function refuse(s) { throw s + "?"; }
KVL_SCRIPT(kvl_Script_refuse) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    f.Line(1), kvl::Throw(args[0] + "?"_k);
}
// var name = "drift";
// var loud = shout(name + "glass");
// var caught = "";
// try { refuse(shout(name)); } catch (e) { caught = e; }
// show_debug_message("calls: fib {0}, {1}, {2}, {3}", fib(20), loud, name, caught);
KVL_SCRIPT(kvl_GlobalScript_calls) {
    kvl::Frame f(self, other, result);
    kvl::Value name = (f.Line(1), "drift"_k);
    kvl::Value loud = (f.Line(2), f.Call(kvl_Script_shout, name + "glass"_k));
    kvl::Value caught = (f.Line(3), ""_k);
    try {
        kvl::TryBlock block;
        f.Line(4), f.Call(kvl_Script_refuse, f.Call(kvl_Script_shout, name));
    } catch (const kvl::Exception& e) {
        caught = kvl::Value(e.value);
    }
    f.Line(5), f.Call(b_show_debug_message, "calls: fib {0}, {1}, {2}, {3}"_k, f.Call(kvl_Script_fib, 20), loud, name,
                      caught);
    return f.Return();
}

// var g = ds_grid_create(4, 3);                  (held in a cursor: var c = g)
// for (var y = 0; y < 3; y++) for (var x = 0; x < 4; x++) c[# x, y] = x + 10 * y;
// var sum = 0; (the same loops, each row held in a row view) sum += c[# x, y];
// c[# 3, 2] = c[# 3, 2] + 100; var corner = c[# 3, 2]; (then row 1 held in a row view)
// ds_grid_resize(g, 2, 5);                        (the cells the cursor and the row took are gone)
// c[# 1, 4] = 7; c[# 1, 4]++;
// c[# 1, 1] += 1; var kept = c[# 1, 1];           (through the row: the resized grid's cell)
// c[# 3, 1] = 1;                                  (through the row, outside: a warning)
// try { ds_grid_destroy(g); c[# 0, 0] += 1; } catch (e) { show_debug_message("caught: " + e.message); }
// var h = ds_grid_create(1, 1);                   (the same id: the cursor's grid)
// c[# 0, 0] = 5;
// show_debug_message("grid cursor: ...", sum, corner, kept, g == h, h[# 0, 0]);
// var r = ds_grid_create(3, 2); r[# 2, 1] = 1.5; r[# 2, 1] += 2; var byId = r[# 2, 1];   (by id)
// ds_grid_resize(r, 2, 2); r[# 2, 1] = 9;         (outside now: a warning)
// r[# 1, 1] += 4; var after = r[# 1, 1];
// try { ds_grid_destroy(r); r[# 0, 0] = 1; } catch (e) { show_debug_message("caught by id: " + e.message); }
// show_debug_message("grid by id: ...", byId, after);
KVL_SCRIPT(kvl_GlobalScript_grid_cursor) {
    kvl::Frame f(self, other, result);
    const int32_t g = (f.Line(1), kvl::Value(f.Call(b_ds_grid_create, 4, 3))).AsInt();
    kvl::GridCursor c(g);
    f.Line(2);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) kvl::Grid(c, x, y) = kvl::Value(x) + 10 * y;  // a value made for the store
    double sum = 0;
    f.Line(3);
    for (int32_t y = 0; y < 3; ++y) {
        kvl::GridRow row(c, y);
        for (int32_t x = 0; x < 4; ++x) sum += kvl::Grid(row, x).AsReal();
    }
    f.Line(4), kvl::Grid(c, 3, 2) = kvl::Grid(c, 3, 2) + 100;
    const double corner = kvl::Grid(c, 3, 2).AsReal();
    kvl::GridRow row1(c, 1);
    f.Line(5), f.Call(b_ds_grid_resize, g, 2, 5);
    f.Line(6), kvl::Grid(c, 1, 4) = 7;
    ++kvl::Grid(c, 1, 4);
    f.Line(7), kvl::Grid(row1, 1) += 1;
    const double kept = kvl::Grid(c, 1, 1).AsReal();
    kvl::Grid(row1, 3) = 1;
    try {
        kvl::TryBlock block;
        f.Line(8), f.Call(b_ds_grid_destroy, g);
        kvl::Grid(c, 0, 0) += 1;
    } catch (const kvl::Exception& e) {
        kvl::Value err = e.value;
        f.Line(8), f.Call(b_show_debug_message, "caught: {0}"_k, f.Of(err, v_message));
    }
    const int32_t h = (f.Line(9), kvl::Value(f.Call(b_ds_grid_create, 1, 1))).AsInt();
    f.Line(10), kvl::Grid(c, 0, 0) = 5;
    f.Line(11), f.Call(b_show_debug_message, "grid cursor: sum {0}, corner {1}, kept {2}, ids {3}, [0,0] {4}"_k, sum,
                       corner, kept, h == g ? "same"_k : "different"_k, kvl::Grid(h, 0, 0));
    // By id, a grid of reals (reached through its view), resized and destroyed between accesses.
    const int32_t r = (f.Line(12), kvl::Value(f.Call(b_ds_grid_create, 3, 2))).AsInt();
    f.Line(13), kvl::Grid(r, 2, 1) = 1.5;
    kvl::Grid(r, 2, 1) += 2;
    const double byId = kvl::Grid(r, 2, 1).AsReal();
    f.Line(14), f.Call(b_ds_grid_resize, r, 2, 2);
    f.Line(15), kvl::Grid(r, 2, 1) = 9;
    kvl::Grid(r, 1, 1) += 4;
    const double after = kvl::Grid(r, 1, 1).AsReal();
    try {
        kvl::TryBlock block;
        f.Line(16), f.Call(b_ds_grid_destroy, r);
        kvl::Grid(r, 0, 0) = 1;
    } catch (const kvl::Exception& e) {
        kvl::Value err = e.value;
        f.Line(16), f.Call(b_show_debug_message, "caught by id: {0}"_k, f.Of(err, v_message));
    }
    f.Line(17), f.Call(b_show_debug_message, "grid by id: {0}, after resize {1}"_k, byId, after);
    return f.Return();
}

// vertex_format_begin(); vertex_format_add_position(); vertex_format_add_colour(); var fmt = vertex_format_end();
// var vb = vertex_create_buffer(); vertex_begin(vb, fmt);                (held in a cursor from here)
// repeat (3000) { vertex_position(vb, i, 2 * i); vertex_colour(vb, c_white, 1); }   (one statement, whole vertices;
//                                                                         the store grows on the way)
// vertex_position(vb, 9, 9) by name; vertex_colour(vb, c_red, 0.5);      (a write by name between cursor writes)
// repeat (2) { vertex_position(vb, 1, 1); vertex_colour(vb, c_blue, 1); }   (the first colour by name, between
//                                                                         two cursor writes of one vertex)
// vertex_position(vb, 2, 2);                                              (a cursor's half vertex: end refuses it)
// try { vertex_end(vb); } catch (e) { show_debug_message("end refused: " + e.message); }
// vertex_colour(vb, c_white, 1); vertex_end(vb);
// try { vertex_position(vb, 0, 0); } catch (e) { show_debug_message("caught: " + e.message); }
// show_debug_message("vertex cursor: {0} vertices", vertex_get_number(vb));
// kvl_release_mode(true); vertex_begin(vb, fmt);                          (a new cursor, unchecked writers)
// repeat (100) { vertex_position(vb, 3, 4); vertex_colour(vb, c_white, 1); }
// try { vertex_float4(vb, 1, 2, 3, 4); } catch (e) { show_debug_message("caught: " + e.message); }   (too wide)
// vertex_end(vb); show_debug_message("unchecked: {0} vertices", vertex_get_number(vb));
// vertex_begin(vb, fmt);                                                  (writes by id hold the buffer)
// repeat (5000) { vertex_position(vb, i, 1); vertex_colour(vb, c_white, 1); }   (whole vertices by id; the store
//                                                                         grows on the way)
// vertex_position(vb, 5, 5) by name; vertex_colour(vb, c_white, 1);      (a write by name between writes by id)
// vertex_position(vb, 6, 6); vertex_colour(vb, c_white, 1);              (one element at a time by id)
// show_debug_message("by id: {0} vertices so far", vertex_get_number(vb));
// vertex_end(vb); show_debug_message("by id: {0} vertices", vertex_get_number(vb));
KVL_SCRIPT(kvl_GlobalScript_vertex_cursor) {
    kvl::Frame f(self, other, result);
    f.Line(1), f.Call(b_vertex_format_begin);
    f.Call(b_vertex_format_add_position);
    f.Call(b_vertex_format_add_colour);
    kvl::Value fmt = f.Call(b_vertex_format_end);
    kvl::Value vb = (f.Line(2), f.Call(b_vertex_create_buffer));
    f.Call(b_vertex_begin, vb, fmt);
    VertexCursor c(vb.AsInt());
    f.Line(3);
    for (int32_t i = 0; i < 3000; ++i)
        vertex_write_direct(c, VertexPart_Position(float(i), float(2 * i)), VertexPart_Colour(0xFFFFFF, 1));
    f.Line(4), f.Call(b_vertex_position, vb, 9, 9);
    vertex_colour_direct(c, 0x0000FF, 0.5f);
    f.Line(5);
    for (int32_t i = 0; i < 2; ++i) {
        vertex_position_direct(c, 1, 1);
        if (i == 0) f.Call(b_vertex_colour, vb, 0xFF0000, 1);
        else vertex_colour_direct(c, 0xFF0000, 1);
    }
    f.Line(6), vertex_position_direct(c, 2, 2);
    try {
        kvl::TryBlock block;
        f.Line(7), f.Call(b_vertex_end, vb);
    } catch (const kvl::Exception& e) {
        kvl::Value err = e.value;
        f.Line(7), f.Call(b_show_debug_message, "end refused: {0}"_k, f.Of(err, v_message));
    }
    f.Line(8), vertex_colour_direct(c, 0xFFFFFF, 1);
    f.Call(b_vertex_end, vb);
    try {
        kvl::TryBlock block;
        f.Line(9), vertex_position_direct(c, 0, 0);
    } catch (const kvl::Exception& e) {
        kvl::Value err = e.value;
        f.Line(9), f.Call(b_show_debug_message, "caught: {0}"_k, f.Of(err, v_message));
    }
    f.Line(10), f.Call(b_show_debug_message, "vertex cursor: {0} vertices"_k, f.Call(b_vertex_get_number, vb));
    f.Line(11), f.Call(b_kvl_release_mode, true);
    f.Call(b_vertex_begin, vb, fmt);
    VertexCursor unchecked(vb.AsInt());
    f.Line(12);
    for (int32_t i = 0; i < 100; ++i)
        vertex_write_direct(unchecked, VertexPart_Position(3, 4), VertexPart_Colour(0xFFFFFF, 1));
    try {
        kvl::TryBlock block;
        f.Line(13), vertex_float4_direct(unchecked, 1, 2, 3, 4);
    } catch (const kvl::Exception& e) {
        kvl::Value err = e.value;
        f.Line(13), f.Call(b_show_debug_message, "caught: {0}"_k, f.Of(err, v_message));
    }
    f.Line(14), f.Call(b_vertex_end, vb);
    f.Call(b_show_debug_message, "unchecked: {0} vertices"_k, f.Call(b_vertex_get_number, vb));
    f.Line(15), f.Call(b_vertex_begin, vb, fmt);
    const int32_t id = vb.AsInt();
    f.Line(16);
    for (int32_t i = 0; i < 5000; ++i)
        vertex_write_direct(id, VertexPart_Position(float(i), 1), VertexPart_Colour(0xFFFFFF, 1));
    f.Line(17), f.Call(b_vertex_position, vb, 5, 5);
    vertex_colour_direct(id, 0xFFFFFF, 1);
    f.Line(18), vertex_position_direct(id, 6, 6);
    vertex_colour_direct(id, 0xFFFFFF, 1);
    f.Line(19), f.Call(b_show_debug_message, "by id: {0} vertices so far"_k, f.Call(b_vertex_get_number, vb));
    f.Line(20), f.Call(b_vertex_end, vb);
    f.Call(b_show_debug_message, "by id: {0} vertices"_k, f.Call(b_vertex_get_number, vb));
    return f.Return();
}

// ---- collector_heap.wadkit: an object whose events churn structs -----------------------

constexpr int32_t kKept = 20000, kMadePerFrame = 1000, kKeptPerFrame = 20, kFrames = 600;
int32_t g_frame = 0;
int32_t g_keptId = -1, g_xId = -1, g_yId = -1, g_nameId = -1;

RValue* KeptArray() { return GC_GetGlobalObject()->FindSlot(g_keptId); }

ZZObjectBase* MakeStruct(int32_t x) {
    ZZObjectBase* s = Struct_AllocPooled(0, KIND_UNDEFINED, OBJECT_KIND_STRUCT);
    s->AddReal(g_xId, x);
    s->AddReal(g_yId, g_frame);
    char name[24];
    std::snprintf(name, sizeof name, "thing %d", x);
    s->AddString(g_nameId, name);
    return s;
}

void Keep(ZZObjectBase* s, int32_t slot) {
    RValue v{};
    v.obj = s;
    v.kind = KIND_OBJECT;
    Array_SetElement(KeptArray(), &v, GC_GetGlobalObject(), slot);
}

// global.kept = an array of kKept structs.
KVL_EVENT(kvl_Object_obj_churn_Create_0) {
    g_keptId = Variable_FindOrAddId("kept");
    g_xId = Variable_FindOrAddId("x");
    g_yId = Variable_FindOrAddId("y");
    g_nameId = Variable_FindOrAddId("name");
    GC_GetGlobalObject()->AddReal(g_keptId, 0);
    for (int32_t i = 0; i < kKept; ++i) Keep(MakeStruct(i), i);
}

// Each frame kMadePerFrame structs nobody keeps and kKeptPerFrame that
// replace kept ones. After kFrames frames (in the next frame's step, before it
// makes anything): the table, then the table after a full collection (what is
// reachable), logged, and the game ends.
KVL_EVENT(kvl_Object_obj_churn_Step_0) {
    if (g_frame == kFrames) {
        const int32_t left = GCObjectTable_Count();
        const GCDebugInfo d = GC_GetDebugInfo();
        GC_CollectFull();
        kvl::Frame f(self, other);
        f.Call(b_show_debug_message,
               "collector: {0} objects in the table after {1} frames ({2} young and {3} old collections), {4} reachable"_k,
               left, g_frame, d.youngCollections, d.oldCollections, GCObjectTable_Count());
        f.Call(b_game_end, 0);
        return;
    }
    ++g_frame;
    for (int32_t k = 0; k < kMadePerFrame; ++k) MakeStruct(k);
    for (int32_t k = 0; k < kKeptPerFrame; ++k) {
        const int32_t slot = (g_frame * kKeptPerFrame + k * 37) % kKept;
        Keep(MakeStruct(slot), slot);
    }
}

CodeLinkVarRef* g_variables[] = {&v_stacktrace, &v_a, &v_b, &v_message, nullptr};
CodeLinkBuiltinRef* g_builtins[] = {&b_show_debug_message, &b_game_end,        &b_variable_struct_remove,
                                    &b_ds_grid_create,     &b_ds_grid_resize, &b_ds_grid_destroy,
                                    &b_vertex_format_begin, &b_vertex_format_add_position,
                                    &b_vertex_format_add_colour, &b_vertex_format_end, &b_vertex_create_buffer,
                                    &b_vertex_begin, &b_vertex_end, &b_vertex_position, &b_vertex_colour, &b_vertex_get_number,
                                    &b_kvl_release_mode, nullptr};
CodeLinkEntry g_code[] = {
    {"kvl_GlobalScript_fixture", reinterpret_cast<void*>(KVLScriptFunction(kvl_GlobalScript_fixture)), nullptr},
    {"kvl_GlobalScript_late", reinterpret_cast<void*>(KVLScriptFunction(kvl_GlobalScript_late)), nullptr},
    {"kvl_GlobalScript_throw", reinterpret_cast<void*>(KVLScriptFunction(kvl_GlobalScript_throw)), nullptr},
    {"kvl_GlobalScript_lines", reinterpret_cast<void*>(KVLScriptFunction(kvl_GlobalScript_lines)), nullptr},
    {"kvl_Object_obj_churn_Create_0", reinterpret_cast<void*>(kvl_Object_obj_churn_Create_0), nullptr},
    {"kvl_Object_obj_churn_Step_0", reinterpret_cast<void*>(kvl_Object_obj_churn_Step_0), nullptr},
    {"kvl_GlobalScript_fields", reinterpret_cast<void*>(KVLScriptFunction(kvl_GlobalScript_fields)), nullptr},
    {"kvl_GlobalScript_grid_cursor", reinterpret_cast<void*>(KVLScriptFunction(kvl_GlobalScript_grid_cursor)), nullptr},
    {"kvl_GlobalScript_vertex_cursor", reinterpret_cast<void*>(KVLScriptFunction(kvl_GlobalScript_vertex_cursor)), nullptr},
    {"kvl_GlobalScript_calls", reinterpret_cast<void*>(KVLScriptFunction(kvl_GlobalScript_calls)), nullptr},
};
const CodeLinkTable g_table = {nullptr, 0, 0, 0, 10, g_variables, g_builtins, g_code, &g_StackTraceHead};

// The default device (the null device) with a record of the moment shutdown
// stops it: the library's threads must end while the window is still there.
class ShutdownRecordingDevice : public AudioDevice {
public:
    explicit ShutdownRecordingDevice(const AudioDeviceFormat& wanted) : m_inner(AudioDevice_CreateNull(wanted)) {
        frequency = m_inner->frequency;
        channels = m_inner->channels;
        periodFrames = m_inner->periodFrames;
        listenerMask = m_inner->listenerMask;
        silent = m_inner->silent;
        name = m_inner->name;
    }
    bool Start(AudioDeviceRender render, void* user) override { return m_inner->Start(render, user); }
    void Stop() override {
        m_inner->Stop();
        std::printf("fixture: audio device stopped, window %s\n", PlatformWindow_Exists() ? "open" : "gone");
        std::fflush(stdout);
    }

private:
    std::unique_ptr<AudioDevice> m_inner;
};

}  // namespace

int main(int argc, char** argv) {
    CodeLink_SetProgramTable(&g_table);
    AudioDevice_SetFactory(
        [](const AudioDeviceFormat& wanted, void*) -> AudioDevice* { return new ShutdownRecordingDevice(wanted); },
        nullptr);
    return Runner_Main(argc, argv);
}
