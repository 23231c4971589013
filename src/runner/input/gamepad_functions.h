// The gamepad builtins: thin readers of the gamepad table and the mapping
// database. Registering them also starts the controller layer and loads the
// mapping database.
#pragma once

void Gamepad_RegisterBuiltins();
