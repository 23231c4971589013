// The play tester's events and links (game_play_tester.cpp), which the game
// flow's runner puts in its link table after its own tester's, so that one
// program runs both e2e_game_flow and e2e_game_play.
#pragma once
#include "kvl/kvl.h"
#include "support/link_table_builder.h"

void PlayTester_AddLinks(CLinkTableBuilder& b);
KVL_EVENT(kvl_Object_obj_play_tester_Create_0);
KVL_EVENT(kvl_Object_obj_play_tester_Step_0);
KVL_EVENT(kvl_Object_obj_play_tester_Other_4);
