// Events, alarms and game speed from code, and the delivery of asynchronous
// events to the instances that handle them.
#pragma once
#include <cstdint>

class CInstance;

// The compiled forms of event_inherited and event_user.
void Event_Inherited(CInstance* self, CInstance* other);
// Performs Other event 10 + n on self, script errors caught; what
// PerformEventProtected answers.
bool Event_User(CInstance* self, CInstance* other, int32_t n);

// Performs asynchronous Other event n (60 to 80 without 65 and 76 to 79) on
// every live instance of every object that has it; instances created while
// it runs are left out.
void HandleAsyncEvent(int32_t n);

// Hands the asynchronous events of the io floor's requests to
// HandleAsyncEvent; the reverse.
void EventFunctions_Install();
void EventFunctions_Uninstall();

// event_inherited, event_perform, event_perform_object, event_user,
// event_perform_async, alarm_get, alarm_set, game_get_speed, game_set_speed.
void EventFunctions_Register();
