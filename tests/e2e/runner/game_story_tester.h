// The story tester's events and links (game_story_tester.cpp), which the game
// flow's runner puts in its link table after the platform tester's.
#pragma once
#include "kvl/kvl.h"
#include "support/link_table_builder.h"

void StoryTester_AddLinks(CLinkTableBuilder& b);
KVL_EVENT(kvl_Object_obj_story_tester_Create_0);
KVL_EVENT(kvl_Object_obj_story_tester_Step_0);
KVL_EVENT(kvl_Object_obj_story_tester_Other_4);
