// What scripts ask of the system (configuration, information map, language,
// region, network, version), URLs handed to the browser, Base64, the MD5
// and SHA-1 digests of strings and files, and the cloud-save entries, which
// no cloud service answers here. Main thread only.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "runner/code/builtins.h"

std::span<const BuiltinFunctionEntry> SystemFunctions_Builtins();

// os_type, os_device, os_version, os_browser, browser_width and
// browser_height, read-only.
void OS_RegisterVariables();

// The system type code: 0 on this runner, whatever it runs on, since the
// game's data decides its behaviour by the code it was made for.
int32_t OS_GetType();
// The kernel's version as major * 65536 + minor; -1 when unknown.
double Platform_GetOSVersion();
// The user's language and region from the locale variables ("zh_CN.UTF-8"
// gives "zh" and "CN"); "en" and "" when no locale is named.
std::string Platform_GetLanguage();
std::string Platform_GetRegion();
// Whether an interface other than the loopback is up.
bool Platform_InternetConnected();
// The device id scripts see: the machine's identity hashed with the game's
// name, so games cannot match one player across each other;
// "NOT SUPPORTED" when the machine has no identity.
std::string OS_GetDeviceId();

// Starts the browser on a URL whose backslashes became slashes and whose
// doubled slashes were collapsed (those after a scheme's colon kept): 0 once
// started, 1 on failure.
int32_t OpenURL(const char* url);
// The slash rules of OpenURL alone.
std::string OpenURL_Normalise(const char* url);
