// The system family's registration in its fixed order (its own builtins, the
// application, system and device builtins, the video and input-recording
// wrappers, then the stand-ins for other platforms' builtin families), the
// Windows-store families, and the shared stubs.
#pragma once
#include <cstdint>
#include <span>

#include "runner/code/builtins.h"

// "Zuzo..": kSystemFamilyBound names bound to implementations, then the
// stub families, kSystemFamilyStubs names; every name once.
constexpr int32_t kSystemFamilyBound = 78;
constexpr int32_t kSystemFamilyStubs = 454;
void ZuzoFunctions_Register();
// The win8_ family then the uwp_ tile and app-bar family: kWindowsStoreStubs names.
constexpr int32_t kWindowsStoreStubs = 54;
void Win8Functions_Register();

// The order of the bound names.
std::span<const char* const> ZuzoFunctions_Order();

// Stand-ins: none reads its arguments.
void Stub_ReturnMinusOne(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void Stub_ReturnZero(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void Stub_ReturnEmptyString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Real 0 and a log line saying the feature is not supported.
void Stub_Windows8(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void Stub_WindowsUWP(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The video frame state video_draw keeps: surface, buffer and frame size,
// all negative (none) at start; freed by the next video_draw after a video
// ends, and by this reset.
void VideoFunctions_Reset();
