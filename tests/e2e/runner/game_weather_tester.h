// The weather tester's events and links (game_weather_tester.cpp), which the
// game flow's runner puts in its link table after the hint tester's.
#pragma once
#include "kvl/kvl.h"
#include "support/link_table_builder.h"

void WeatherTester_AddLinks(CLinkTableBuilder& b);
KVL_EVENT(kvl_Object_obj_weather_tester_Create_0);
KVL_EVENT(kvl_Object_obj_weather_tester_Step_1);
KVL_EVENT(kvl_Object_obj_weather_tester_Step_0);
KVL_EVENT(kvl_Object_obj_weather_tester_Step_2);
KVL_EVENT(kvl_Object_obj_weather_tester_Draw_0);
KVL_EVENT(kvl_Object_obj_weather_tester_Draw_77);
KVL_EVENT(kvl_RoomCC_fx_weather_dry_Create);
