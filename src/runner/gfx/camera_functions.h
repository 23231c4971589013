// The camera and view builtins: cameras by id (gfx/camera.h) and the eight
// views of the current room through the view builtin variables.
#pragma once

// Registers the 48 builtins in their fixed order. Early initialisation calls
// it before any other family, so that they hold builtin ids 0 to 47.
void CameraFunctions_Register();
