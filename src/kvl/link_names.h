// The compiled function of each kind of code entry in a list of links
// (game/links.def, lib/*/links.def). Its name
// as text is the same identifier spelled out (LINK_NAME), so the function, its
// link-table name and the data description's code entry cannot differ.
#pragma once

#define LINK_FN_GLOBAL_SCRIPT(asset) kvl_GlobalScript_##asset
#define LINK_FN_SCRIPT(name) kvl_Script_##name
#define LINK_FN_EVENT(object, event) kvl_Object_##object##_##event
#define LINK_FN_ROOM_CODE(code) kvl_RoomCC_##code

// "kvl_Script_move" for LINK_NAME(LINK_FN_SCRIPT(move)).
#define LINK_NAME(function) LINK_NAME_TEXT(function)
#define LINK_NAME_TEXT(function) #function
