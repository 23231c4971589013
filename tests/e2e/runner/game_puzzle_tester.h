// The puzzle tester's events and links (game_puzzle_tester.cpp), which the
// game flow's runner puts in its link table after the hint tester's.
#pragma once
#include "kvl/kvl.h"
#include "support/link_table_builder.h"

void PuzzleTester_AddLinks(CLinkTableBuilder& b);
KVL_EVENT(kvl_Object_obj_puzzle_tester_Create_0);
KVL_EVENT(kvl_Object_obj_puzzle_tester_Step_1);
KVL_EVENT(kvl_Object_obj_puzzle_tester_KeyPress_74);
KVL_EVENT(kvl_RoomCC_fx_dj_elsewhere_Create);
