// The live wallpaper's configuration and its companion link.
//
// A game describes its adjustable settings (wallpaper_set_config) and names
// the live data it wants (wallpaper_set_subscriptions); it reads the current
// settings and the latest data through wallpaper_config and
// wallpaper_subscription_data, and hears of changes through Other event 79
// (the settings set or replaced) and 81 (new data), performed on every
// instance of the room. In live-wallpaper mode ("-wallpaper") the companion
// process on this machine sees the definition, the settings and the names, and
// sends settings and data back over the link (wallpaper_link.h).
//
// Invariants:
// - The definition packet, the defaults' text, the settings struct, the
//   subscriptions packet and the data struct are each replaced whole, by the
//   builtins or by a packet; a definition or a packet refused with an error
//   leaves them as they were.
// - The settings and the data struct are held for the collector from when
//   they are set until shutdown.
// - The link exists only in live-wallpaper mode, from start-up to shutdown.
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "runner/core/value.h"

class NetworkManager;
class ZZObjectBase;

// The Other events the wallpaper performs.
constexpr int32_t kWallpaperEventConfig = 79;
constexpr int32_t kWallpaperEventSubscriptionData = 81;

// wallpaper_set_config and wallpaper_set_subscriptions, one argument each.
void Wallpaper_RegisterFunctions();
// wallpaper_config and wallpaper_subscription_data, read-only; each reads as
// no value until its builtin has run once.
void Wallpaper_RegisterVariables();

// Fills `into` with the defaults a definition array describes: a section
// (type "section" with children) becomes a nested struct under its name, any
// other entry with a name and a value a setting holding its value (a bool as
// the number 1 or 0). False after raising the error of the first entry that
// cannot be read.
bool Wallpaper_BuildDefaults(const RValue* definition, ZZObjectBase* into);

// Handles the text of one packet from the companion.
void Wallpaper_HandlePacket(const std::string& text);

// Start-up in live-wallpaper mode: the link made and connected; nothing in
// any other mode.
void Wallpaper_StartLink();
// The frame's service of the link; nothing without one.
void Wallpaper_ProcessLink();
// The link (null outside live-wallpaper mode), for tests.
NetworkManager* Wallpaper_Link();
// Shutdown: the link closed, everything the builtins set released.
void Wallpaper_Shutdown();
