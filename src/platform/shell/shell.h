// Handing a URL to the user's browser. The URL is always one argument of the
// started program, never text for a shell to split.
#pragma once

// Starts the browser on the URL: the program $BROWSER names (its first
// entry when it lists several, separated by ':'), else xdg-open. True once
// the program has started; the process is reaped in the background.
bool PlatformShell_OpenURL(const char* url);

// Tests put a launcher in place of starting a process: it receives the
// program and its arguments (null-terminated) and answers whether it
// started. Null restores the real one.
using PlatformShellLauncher = bool (*)(const char* const* argv);
void PlatformShell_SetLauncher(PlatformShellLauncher launcher);
