// scrTutorial: which tutorial file a key names, how often a tutorial has been
// shown (global.tutorial_count, kept in the save file, so a tutorial limited
// to once is shown once per saved game), whether one is running, and the
// start of one by creating an objTutorial and calling its init.
#include "game/scripts/scripts.h"

using namespace scripts;

namespace {

// tutorial_get_csv's static map: the nine keys and their files. "NULL" is the
// developer form, a key starting with "X" the special form.
void FillTutorialFiles(kvl::Frame& f, const kvl::Value& map) {
    static constexpr const char* kFiles[][2] = {
        {"I", "tutorial_1.csv"},   {"II", "tutorial_2.csv"},  {"III", "tutorial_3.csv"},
        {"V", "tutorial_5.csv"},   {"P", "tutorial_punishment.csv"}, {"NULL", "tutorial_null.csv"},
        {"X_1", "null_1.csv"},     {"X_2", "null_2.csv"},     {"X_2A", "null_2_a.csv"},
    };
    for (const auto& entry : kFiles)
        f.Call(b_variable_struct_set, map, kvl::String(entry[0]), kvl::String(entry[1]));
}

kvl::Value NewTutorial(kvl::Frame& f) { return f.Call(b_instance_create_depth, 0, 0, 0, objTutorial); }

}  // namespace

// function tutorial_run(key, start_delay = 1, once = true) {
//     if (key == "NULL") {
//         var t = instance_create_depth(0, 0, 0, objTutorial);
//         t.init(tutorial_get_csv(key), start_delay);
//         t.tutorial_developer = true;
//     } else if (string_char_at(key, 1) == "X") {
//         var t = instance_create_depth(0, 0, 0, objTutorial);
//         t.init(tutorial_get_csv(key), start_delay, true);
//     } else {
//         if (once && tutorial_get_count(key) > 0) return;
//         if (once) tutorial_add_count(key);
//         var t = instance_create_depth(0, 0, 0, objTutorial);
//         t.init(tutorial_get_csv(key), start_delay);
//     }
// }
// The count is raised when the tutorial starts: one cut short still counts.
KVL_SCRIPT(kvl_Script_tutorial_run) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value key = args[0], delay = args[1], once = args[2];
    if (f.Line(1), delay.IsUndefined()) delay = 1;
    if (once.IsUndefined()) once = true;
    if (f.Line(2), key == "NULL"_k) {
        kvl::Value t = (f.Line(3), NewTutorial(f));
        kvl::Value file = (f.Line(4), f.Call(kvl_Script_tutorial_get_csv, key));
        f.CallMember(t, v_init, file, delay);
        f.Line(5), f.Of(t, v_tutorial_developer) = true;
        return f.Return();
    }
    kvl::Value first = (f.Line(6), f.Call(b_string_char_at, key, 1));
    if (first == "X"_k) {
        kvl::Value t = (f.Line(7), NewTutorial(f));
        kvl::Value file = (f.Line(8), f.Call(kvl_Script_tutorial_get_csv, key));
        f.CallMember(t, v_init, file, delay, true);
        return f.Return();
    }
    if (f.Line(10), once) {
        kvl::Value count = f.Call(kvl_Script_tutorial_get_count, key);
        if (count > 0) return f.Return();
    }
    if (f.Line(11), once) f.Call(kvl_Script_tutorial_add_count, key);
    kvl::Value t = (f.Line(12), NewTutorial(f));
    kvl::Value file = (f.Line(13), f.Call(kvl_Script_tutorial_get_csv, key));
    f.CallMember(t, v_init, file, delay);
    return f.Return();
}

// function tutorial_get_csv(key) {
//     static map = undefined;
//     if (map == undefined) map = new tutorialFiles();   // the nine keys and their files
//     return "tutorial/" + variable_struct_get(map, key);
// }
// A key not in the map gives undefined, and joining it to the folder is the
// engine's error: only the nine keys are ever passed.
KVL_SCRIPT(kvl_Script_tutorial_get_csv) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    ZZObjectBase* statics =
        f.EnterStatics<r_tutorial_get_csv>([](ZZObjectBase* s) { kvl::Field(s, v_map) = kvl::Undefined(); });
    if (f.Line(3), kvl::Value(kvl::Field(statics, v_map)).IsUndefined()) {
        kvl::Value map = f.Struct();
        FillTutorialFiles(f, map);
        kvl::Field(statics, v_map) = map;
    }
    kvl::Value map = kvl::Field(statics, v_map);
    kvl::Value file = (f.Line(4), f.Call(b_variable_struct_get, map, args[0]));
    return f.Return("tutorial/"_k + file);
}

// function tutorial_add_count(key) {
//     if (!struct_exists(global.tutorial_count, key)) global.tutorial_count[$ key] = 0;
//     global.tutorial_count[$ key] += 1;
// }
KVL_SCRIPT(kvl_Script_tutorial_add_count) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value counted = (f.Line(2), f.Call(b_struct_exists, kvl::Global(v_tutorial_count), args[0]));
    if (!counted) f.Call(b_variable_struct_set, kvl::Global(v_tutorial_count), args[0], 0);
    kvl::Value count = (f.Line(3), f.Call(b_variable_struct_get, kvl::Global(v_tutorial_count), args[0]));
    f.Call(b_variable_struct_set, kvl::Global(v_tutorial_count), args[0], count + 1);
    return f.Return();
}

// function tutorial_get_count(key) {
//     if (struct_exists(global.tutorial_count, key)) return variable_struct_get(global.tutorial_count, key);
//     return 0;
// }
KVL_SCRIPT(kvl_Script_tutorial_get_count) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value counted = (f.Line(2), f.Call(b_struct_exists, kvl::Global(v_tutorial_count), args[0]));
    if (counted) return f.Return(f.Call(b_variable_struct_get, kvl::Global(v_tutorial_count), args[0]));
    return f.Line(3), f.Return(0);
}

// function tutorial_is_playing() {
//     return instance_exists(objTutorial);
// }
KVL_SCRIPT(kvl_Script_tutorial_is_playing) {
    kvl::Frame f(self, other, result);
    return f.Line(2), f.Return(f.Call(b_instance_exists, objTutorial));
}

KVL_SCRIPT(kvl_GlobalScript_scrTutorial) {
    kvl::Frame f(self, other, result);
    SCRIPTS_BINDER_LINE(1, tutorial_run);
    SCRIPTS_BINDER_LINE(2, tutorial_get_csv);
    SCRIPTS_BINDER_LINE(3, tutorial_add_count);
    SCRIPTS_BINDER_LINE(4, tutorial_get_count);
    SCRIPTS_BINDER_LINE(5, tutorial_is_playing);
    return f.Return();
}
