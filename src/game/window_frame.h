// The window-frame extension's calls, in one place. The game draws its own
// window frame through a native extension that this program does not have
// yet: until it does, each call answers 0 and leaves everything to the
// system window, whose caption window_set_caption sets, and the frame's size
// is the window's client size.
#pragma once
#include "game/refs.h"
#include "kvl/kvl.h"

// window_frame_set_caption(caption): the caption of the game's own frame.
inline kvl::Value WindowFrame_SetCaption(kvl::Frame&, const kvl::Value&) { return 0; }

// The frame's size, which the CRT object draws to.
inline kvl::Value WindowFrame_GetWidth(kvl::Frame& f) { return f.Call(b_window_get_width); }
inline kvl::Value WindowFrame_GetHeight(kvl::Frame& f) { return f.Call(b_window_get_height); }
