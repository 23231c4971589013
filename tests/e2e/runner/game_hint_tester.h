// The hint tester's events and links (game_hint_tester.cpp), which the game
// flow's runner puts in its link table after the platform tester's.
#pragma once
#include "kvl/kvl.h"
#include "support/link_table_builder.h"

void HintTester_AddLinks(CLinkTableBuilder& b);
KVL_EVENT(kvl_Object_obj_hint_tester_Create_0);
KVL_EVENT(kvl_Object_obj_hint_tester_Step_2);
KVL_EVENT(kvl_Object_obj_hint_tester_Draw_74);
