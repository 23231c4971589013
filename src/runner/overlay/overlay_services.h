// What the overlay reads of the floors above it, installed by start-up:
// whether draw events run this frame. Null entries read as drawing enabled.
// Main thread only.
#pragma once
#include <string>

struct OverlayServices {
    bool (*drawEventsEnabled)() = nullptr;
};
void DebugOverlay_SetServices(const OverlayServices& services);
const OverlayServices& DebugOverlay_Services();
