// The drawing builtins.
#pragma once

void DrawFunctions_Register();
