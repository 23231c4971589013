// Start-up's part of the boundary and view events: the cameras they read.
#pragma once

void BoundaryEvents_Install();
void BoundaryEvents_Uninstall();
