// The chapter tester's events and links (game_chapter_tester.cpp), which the
// game flow's runner puts in its link table after the platform tester's.
#pragma once
#include "kvl/kvl.h"
#include "support/link_table_builder.h"

void ChapterTester_AddLinks(CLinkTableBuilder& b);
KVL_EVENT(kvl_Object_obj_chapter_tester_Create_0);
KVL_EVENT(kvl_Object_obj_chapter_tester_Step_1);
KVL_EVENT(kvl_Object_obj_chapter_tester_Step_0);
KVL_EVENT(kvl_Object_obj_chapter_tester_CleanUp_0);
KVL_EVENT(kvl_RoomCC_fx_door5_Create);
KVL_EVENT(kvl_RoomCC_fx_goal_to_Create);
KVL_EVENT(kvl_RoomCC_fx_goal_fail_Create);
KVL_EVENT(kvl_RoomCC_fx_countdown_Create);
KVL_EVENT(kvl_RoomCC_fx_countdown_idle_Create);
