// The platform tester's events and links (game_platform_tester.cpp), which
// the game flow's runner puts in its link table after the tutorial tester's.
#pragma once
#include "kvl/kvl.h"
#include "support/link_table_builder.h"

void PlatformTester_AddLinks(CLinkTableBuilder& b);
KVL_EVENT(kvl_Object_obj_platform_tester_Create_0);
KVL_EVENT(kvl_Object_obj_platform_tester_Step_1);
KVL_EVENT(kvl_Object_obj_platform_tester_Step_0);
KVL_EVENT(kvl_RoomCC_fx_shooter_side_Create);
KVL_EVENT(kvl_RoomCC_fx_shooter_aimed_Create);
KVL_EVENT(kvl_RoomCC_fx_shooter_random_Create);
KVL_EVENT(kvl_RoomCC_fx_shooter_down_Create);
