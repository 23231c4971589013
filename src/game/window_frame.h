// The window-frame extension's calls, in one place. The game's extension
// package names the window-frame library, which draws the game's own window
// frame; here the program answers it with its own stand-in (the caption
// call answers 0 and the system window keeps the caption window_set_caption
// gives it; the frame's size is the window's). A data file without the
// package (the game's test files) gets the same answers without the call.
#pragma once
#include "game/refs.h"
#include "kvl/kvl.h"
#include "runner/code/builtins.h"

// The callable id of the data file's extension function of that name, -1
// when its packages have none. Looked up at each call: these run once a room
// or twice a frame, and a second data file in the same process binds anew.
inline int32_t WindowFrame_Function(const char* name) {
    int32_t id = -1;
    return Function_Find(name, &id) && id >= CALLABLE_EXTENSION_BASE ? id : -1;
}

// window_frame_set_caption(caption): the caption of the game's own frame.
inline kvl::Value WindowFrame_SetCaption(kvl::Frame& f, const kvl::Value& caption) {
    const int32_t id = WindowFrame_Function("window_frame_set_caption");
    return id < 0 ? kvl::Value(0) : f.CallExtension(id, caption);
}

// The frame's size, which the CRT object draws to.
inline kvl::Value WindowFrame_GetWidth(kvl::Frame& f) {
    const int32_t id = WindowFrame_Function("window_frame_get_width");
    return id < 0 ? f.Call(b_window_get_width) : f.CallExtension(id);
}
inline kvl::Value WindowFrame_GetHeight(kvl::Frame& f) {
    const int32_t id = WindowFrame_Function("window_frame_get_height");
    return id < 0 ? f.Call(b_window_get_height) : f.CallExtension(id);
}
