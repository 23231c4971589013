// The compiled function of each kind of code entry in game/links.def. Its name
// as text is the same identifier spelled out (KVL_NAME), so the function, its
// link-table name and the data description's code entry cannot differ.
#pragma once

#define KVL_FN_GLOBAL_SCRIPT(asset) kvl_GlobalScript_##asset
#define KVL_FN_SCRIPT(name) kvl_Script_##name
#define KVL_FN_EVENT(object, event) kvl_Object_##object##_##event
#define KVL_FN_ROOM_CODE(code) kvl_RoomCC_##code

// "kvl_Script_move" for KVL_NAME(KVL_FN_SCRIPT(move)).
#define KVL_NAME(function) KVL_NAME_TEXT(function)
#define KVL_NAME_TEXT(function) #function
