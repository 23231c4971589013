// The level tester's events and links (game_level_tester.cpp), which the game
// flow's runner puts in its link table after the hint tester's.
#pragma once
#include "kvl/kvl.h"
#include "support/link_table_builder.h"

void LevelTester_AddLinks(CLinkTableBuilder& b);
KVL_EVENT(kvl_Object_obj_level_tester_Create_0);
KVL_EVENT(kvl_Object_obj_level_tester_Step_1);
