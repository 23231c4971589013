// The developers' rooms: the null room's manager (room 7) plays the special
// tutorial "X_2" and, once no tutorial plays any more, the developer form
// "NULL"; the test room's object (room 27, where the game starts in debug
// mode) plays the special tutorial "X_1".
#include "game/story/story.h"

using namespace scripts;

// phase = 0;
KVL_EVENT(kvl_Object_objNullManager_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_phase) = 0;
}

// if (tutorial_is_playing()) exit;
// if (phase == 0) { tutorial_run("X_2", 2, false); phase = 1; }
// else if (phase == 1) { tutorial_run("NULL"); phase = 2; }
KVL_EVENT(kvl_Object_objNullManager_Step_0) {
    kvl::Frame f(self, other);
    kvl::Value playing = (f.Line(1), f.Call(kvl_Script_tutorial_is_playing));
    if (playing) return;
    if (f.Line(2), f.Self(v_phase) == 0) {
        f.Line(3), f.Call(kvl_Script_tutorial_run, "X_2"_k, 2, false);
        f.Self(v_phase) = 1;
    } else if (f.Line(4), f.Self(v_phase) == 1) {
        f.Line(5), f.Call(kvl_Script_tutorial_run, "NULL"_k);
        f.Self(v_phase) = 2;
    }
}

// tutorial_run("X_1", 3, false);
KVL_EVENT(kvl_Object_objTest_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(kvl_Script_tutorial_run, "X_1"_k, 3, false);
}
