// The string family of builtins.
#pragma once

// Registers "@@string@@" (what string(...) compiles to).
void StringFunctions_Register();
