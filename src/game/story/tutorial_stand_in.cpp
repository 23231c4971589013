// objTutorial stands in for the tutorial object until the tutorials are
// built: its Create gives the variables the other objects read or write
// (the console's switch writes waiting_console) and its init records what
// tutorial_run hands it, saying so in the log. It shows nothing.
#include "game/scripts/scripts.h"

using namespace scripts;

// waiting_console = 0; special_dialogue = false; tutorial_developer = false;
// csv_file = ""; start_delay = 0; depth = -100;
// init = function(file, start_delay, special) { ... };
KVL_EVENT(kvl_Object_objTutorial_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Self(v_waiting_console) = 0;
    f.Line(2), f.Self(v_special_dialogue) = false;
    f.Line(3), f.Self(v_tutorial_developer) = false;
    f.Line(4), f.Self(v_csv_file) = ""_k;
    f.Line(5), f.Self(v_start_delay) = 0;
    f.Line(6), f.Self(v_depth) = -100;
    f.Line(7), f.Self(v_init) = f.Method(kvl_Script_objTutorial_init);
}

// init(file, start_delay, special):
//     csv_file = file; self.start_delay = start_delay; special_dialogue = special == true;
//     show_debug_message("Driftglass: tutorial " + file + " stands in for a tutorial not built yet");
KVL_SCRIPT(kvl_Script_objTutorial_init) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    f.Line(8), f.Self(v_csv_file) = args[0];
    f.Line(9), f.Self(v_start_delay) = args[1];
    f.Line(10), f.Self(v_special_dialogue) = args[2] == true;
    kvl::Value file = (f.Line(11), f.Call(b_string, args[0]));
    f.Call(b_show_debug_message, "Driftglass: tutorial "_k + file + " stands in for a tutorial not built yet"_k);
    return f.Return();
}
