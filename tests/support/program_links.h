// Adds the program's own links to a test's link table, in game/lists.def's
// order (the libraries' lists, then the game's: their code indexes), so a test
// program or benchmark that runs the game's compiled code lists its own
// entries after them.
#pragma once
#include "game/refs.h"
#include "kvl/link_names.h"
#include "support/link_table_builder.h"

inline void AddProgramLinks(CLinkTableBuilder& b) {
#define LINK_GLOBAL(name) b.Global(&LINK_SPACE v_##name);
#define LINK_VARIABLE(name) b.Variable(&LINK_SPACE v_##name);
#define LINK_BUILTIN(name) b.Builtin(&LINK_SPACE b_##name);
#define LINK_BUILTIN_NAMED(name, text) b.Builtin(&LINK_SPACE b_##name);
#define LINK_GLOBAL_SCRIPT(asset) b.Code(LINK_NAME(LINK_FN_GLOBAL_SCRIPT(asset)), LINK_FN_GLOBAL_SCRIPT(asset));
#define LINK_SCRIPT(name) b.Code(LINK_NAME(LINK_FN_SCRIPT(name)), LINK_FN_SCRIPT(name), &LINK_SPACE r_##name);
#define LINK_EVENT(object, event) b.Code(LINK_NAME(LINK_FN_EVENT(object, event)), LINK_FN_EVENT(object, event));
#define LINK_ROOM_CODE(code) b.Code(LINK_NAME(LINK_FN_ROOM_CODE(code)), LINK_FN_ROOM_CODE(code));
#include "game/lists.def"
}
