// What the levels' objects offer outside their own files.
#pragma once
#include "kvl/kvl.h"

// The fatal error countdown's clock text for `stime` seconds left:
// "00:00:0" before a whole part under 10 (negative ones too), else "00:00:".
kvl::Value Countdown_ClockText(kvl::Frame& f, const kvl::Value& stime);

// The hangman's phrase as drawn: a space before every character, and every
// character that is not in `guessed` as an underscore.
kvl::Value Hangman_ShownText(kvl::Frame& f, const kvl::Value& phrase, const kvl::Value& guessed);
