// The gesture settings builtins: eleven setters, then the eleven getters, in
// one fixed order (the builtin ids depend on it).
#pragma once

void Gesture_Register();
