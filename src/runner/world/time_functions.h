// The time-source builtins: time_source_*, time_seconds_to_bpm,
// time_bpm_to_seconds, call_later and call_cancel.
#pragma once

// Registers the 21 builtins in their fixed order.
void TimeFunctions_Register();
