// Start-up's part of the boundary and view events: the cameras they read and
// the frame stage they run in (kUpdateOther).
#pragma once

void BoundaryEvents_Install();
void BoundaryEvents_Uninstall();
