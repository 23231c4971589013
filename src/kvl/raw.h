// kvl/raw.h: the way past kvl's counts, for the code around the game's
// functions that hands values to the runner's own routines and back (the
// runner's glue, tests, benchmarks): a value's bits, its slot as a result or
// argument pointer, and a value that takes over a count. The game's own code
// never includes it: there a result is written with f.Return, arguments are
// kvl::Args, and nothing copies a counted value bitwise.
#pragma once

#ifdef KORVANE_GAME_CODE
#error "kvl/raw.h is not for the game's code: write the result with f.Return and read arguments from kvl::Args"
#endif

#include "kvl/frame.h"
#include "kvl/value.h"

namespace kvl::raw {

// The bits of v, borrowed: no count goes with them.
inline const RValue& Get(const Value& v) { return detail::Access::Bits(v); }
// v's own slot, for a routine that writes a result into it (v undefined
// before, so nothing is lost) or for an argument vector: what it holds stays
// v's to release.
inline RValue* Slot(Value& v) { return detail::Access::Slot(v); }
// A value that takes over the count its bits already hold (a result a
// routine made).
inline Value Adopt(const RValue& owned) { return detail::Access::Adopt(owned); }
// What f.Return gave, as a value (a test's frame that is no function's).
inline Value FromReturned(Returned r) { return EntryGlue::Take(r); }

}  // namespace kvl::raw
