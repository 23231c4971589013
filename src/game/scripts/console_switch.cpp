// switch_console and switch_console_CRT: the console shown over a frozen
// level or hidden over a thawed one (the typed text handed from the answer
// box to the console's command line and back), and the console's CRT look
// turned on or off, reported in the console and applied at once while the
// console is shown.
#include "game/scripts/scripts.h"

using namespace scripts;

namespace {

// A CRT object is made only when there is none: showing the console again
// while it is shown (mode 1 twice) would stack a second full-screen pass with
// three surfaces of its own on every call.
void MakeCrt(kvl::Frame& f) {
    kvl::Value there = f.Call(b_instance_exists, oBJORTFX);
    if (!there) f.Call(kvl_Script_instance_create, 0, 0, oBJORTFX);
}

}  // namespace

// function switch_console(mode) {
//     if (!instance_exists(objConsole)) {
//         show_debug_message("objConsole not exists");
//         return;
//     }
//     if (mode > 0) {
//         with (objConsole) {
//             active = true;
//             instance_deactivate_all(true);
//             instance_activate_object(objGameManager);
//             application_surface_draw_enable(true);
//             keyboard_string = msg;
//             visible = true;
//             if (mode == 1) audio_pause_all(); else console_clear();
//             if (global.console_CRT) instance_create(0, 0, oBJORTFX);
//         }
//     } else {
//         with (objConsole) {
//             active = false;
//             instance_activate_all();
//             if (instance_exists(objInput)) keyboard_string = objInput.message;
//             visible = false;
//             audio_resume_all();
//             if (global.console_CRT) instance_destroy(oBJORTFX);
//         }
//     }
//     if (instance_exists(objTutorial)) objTutorial.waiting_console = -1;
// }
KVL_SCRIPT(kvl_Script_switch_console) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value console = (f.Line(2), f.Call(b_instance_exists, objConsole));
    if (!console) {
        f.Line(3), f.Call(b_show_debug_message, "objConsole not exists"_k);
        return f.Line(4), f.Return();
    }
    // A mode that cannot be compared with 0 (undefined, a text, for which the
    // engine's comparison raises) is not above it.
    const bool show = IsNumber(args[0]) && static_cast<bool>(args[0] > 0);
    if (f.Line(6), show) {
        for ([[maybe_unused]] auto target : f.With(objConsole)) {
            f.Line(8), f.Self(v_active) = true;
            f.Line(9), f.Call(b_instance_deactivate_all, true);
            f.Line(10), f.Call(b_instance_activate_object, objGameManager);
            f.Line(11), f.Call(b_application_surface_draw_enable, true);
            f.Line(12), f.Self(v_keyboard_string) = f.Self(v_msg);
            f.Line(13), f.Self(v_visible) = true;
            if (f.Line(14), args[0] == 1) f.Call(b_audio_pause_all);
            else f.Call(kvl_Script_console_clear);
            if (f.Line(15), kvl::Global(v_console_CRT)) MakeCrt(f);
        }
    } else {
        for ([[maybe_unused]] auto target : f.With(objConsole)) {
            f.Line(19), f.Self(v_active) = false;
            f.Line(20), f.Call(b_instance_activate_all);
            kvl::Value input = (f.Line(21), f.Call(b_instance_exists, objInput));
            if (input) f.Self(v_keyboard_string) = f.Of(objInput, v_message);
            f.Line(22), f.Self(v_visible) = false;
            f.Line(23), f.Call(b_audio_resume_all);
            if (f.Line(24), kvl::Global(v_console_CRT)) f.Call(b_instance_destroy, oBJORTFX);
        }
    }
    kvl::Value tutorial = (f.Line(27), f.Call(b_instance_exists, objTutorial));
    if (tutorial) f.Of(objTutorial, v_waiting_console) = -1;
    return f.Return();
}

// function switch_console_CRT(show = true, setting = -1) {
//     global.console_CRT = !global.console_CRT;
//     if (setting == 0) global.console_CRT = false;
//     else if (setting == 1) global.console_CRT = true;
//     if (show) {
//         if (global.console_CRT) console_message("Injection Aborted", c_red);
//         else console_message("Injection Completed", c_green);
//     }
//     if (objConsole.active) {
//         if (global.console_CRT) instance_create(0, 0, oBJORTFX);
//         else instance_destroy(oBJORTFX);
//     }
// }
KVL_SCRIPT(kvl_Script_switch_console_CRT) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value show = args[0], setting = args[1];
    if (show.IsUndefined()) show = true;
    if (setting.IsUndefined()) setting = -1;
    kvl::Value flipped = (f.Line(2), !kvl::Global(v_console_CRT));
    kvl::Global(v_console_CRT) = flipped;
    if (f.Line(3), setting == 0) kvl::Global(v_console_CRT) = false;
    else if (f.Line(4), setting == 1) kvl::Global(v_console_CRT) = true;
    if (f.Line(5), show) {
        if (f.Line(6), kvl::Global(v_console_CRT)) f.Call(kvl_Script_console_message, "Injection Aborted"_k, kRed);
        else f.Line(7), f.Call(kvl_Script_console_message, "Injection Completed"_k, kGreen);
    }
    if (f.Line(9), f.Of(objConsole, v_active)) {
        if (f.Line(10), kvl::Global(v_console_CRT)) MakeCrt(f);
        else f.Line(11), f.Call(b_instance_destroy, oBJORTFX);
    }
    return f.Return();
}

KVL_SCRIPT(kvl_GlobalScript_switch_console) {
    kvl::Frame f(self, other, result);
    SCRIPTS_BINDER_LINE(1, switch_console);
    return f.Return();
}

KVL_SCRIPT(kvl_GlobalScript_switch_console_CRT) {
    kvl::Frame f(self, other, result);
    SCRIPTS_BINDER_LINE(1, switch_console_CRT);
    return f.Return();
}
