// The tutorial tester's events and links (game_tutorial_tester.cpp), which the
// game flow's runner puts in its link table after the play tester's.
#pragma once
#include "kvl/kvl.h"
#include "support/link_table_builder.h"

void TutorialTester_AddLinks(CLinkTableBuilder& b);
KVL_EVENT(kvl_Object_obj_tutorial_tester_Create_0);
KVL_EVENT(kvl_Object_obj_tutorial_tester_Step_0);
