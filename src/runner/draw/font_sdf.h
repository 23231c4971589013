// Signed-distance-field fonts and font effects: the effect settings of fonts
// and layer text elements, the process-wide FreeType library and SDF spread,
// the three SDF programs with their uniform values, and the steps that wrap a
// pass of text in an SDF font (Font_BeginSDFDraw / Font_EndSDFDraw).
// Main thread only.
#pragma once
#include <cstdint>

#include "runner/draw/font.h"

class ZZObjectBase;
struct RValue;
typedef struct FT_LibraryRec_* FT_Library;

// Copies the members the struct has into the settings (both spellings of the
// colours), clamped as scripts may not exceed them. Nothing for a null struct.
void FontEffectParams_FromStruct(FontEffectParams* params, ZZObjectBase* object);
// The settings as a new struct in `out` (colours and distances as reals,
// enables as bools).
void FontEffectParams_ToStruct(const FontEffectParams& params, RValue* out);

// ---- the FreeType library and the spread -----------------------------------------------

// Creates the library and reads the SDF renderer's spread ("Error while
// initialising FreeType %d\n" / "Couldn't get SDF spread value from FreeType
// %d\n" on failure). Again after a shutdown for another game.
void Font_InitFreeType();
void Font_ShutdownFreeType();
// Null before Font_InitFreeType or when it failed.
FT_Library Font_FreeTypeLibrary();
// The spread last set on, or read from, the SDF renderer; new fonts take it
// (g_FontDefaultSDFSpread).
inline int32_t Font_CurrentSpread() { return g_FontDefaultSDFSpread; }
// Sets the renderer's spread; false (the current spread kept) when FreeType
// refuses it.
bool Font_SetRendererSpread(int32_t spread);

// ---- uniform values --------------------------------------------------------------------

// Which SDF program draws a pass.
enum FontSDFMode : int32_t {
    kFontSDF_None = -1,
    kFontSDF_Plain = 0,
    kFontSDF_Effect = 1,
    kFontSDF_Blur = 2,
};

// Distance threshold of an edge v pixels out from the glyph's edge:
// 1 - ((thickness + v) / (2 spread) + 0.5), clamped to 0.001 .. 0.9999.
float FontSDF_Threshold(float v, float thickness, int32_t spread);

// Every uniform value a mode sets, for a page of W x H and a spread.
struct FontSDFUniforms {
    float distUV[2];
    float drawGlow;
    float glowMinMax[2];
    float glowColour[4];
    float drawOutline;
    float outlineThreshold;
    float outlineColour[4];
    float coreThreshold;
    float coreColour[4];
    float blurMinMax[2];
    float blurColour[4];
};
FontSDFUniforms FontSDF_ComputeUniforms(int32_t mode, const FontEffectParams& params, int32_t spread, int32_t pageWidth,
                                        int32_t pageHeight);
// The mode of a pass: plain without effects, blur for the shadow pass of a
// drop shadow, effect otherwise.
int32_t FontSDF_PassMode(const FontEffectParams& params, bool shadowPass);

// ---- the programs and drawing ----------------------------------------------------------

// The three SDF programs are wanted from here on: made at once when a font
// is SDF, else when first asked for, and only once a device exists; a
// program that cannot be made stays absent and text in its mode is drawn with
// the built-in program. Released with the device.
void Font_InitSDFShaders();
void Font_ReleaseSDFShaders();
// Before the device goes: the programs released, made again on the next
// device when first needed.
void Font_ReleaseSDFDeviceObjects();
bool Font_HasSDFShader(int32_t mode);

// A shadow pass is drawn first: an SDF font whose settings (the font's own for
// null) have effects and drop shadow enabled, while no user shader is set.
bool Font_HasDropShadowPass(const CFontKV* font, const FontEffectParams* params);
// Binds and feeds the SDF program for a pass of text in `font` (settings: the
// font's own for null); a second call before Font_EndSDFDraw binds nothing.
void Font_BeginSDFDraw(CFontKV* font, bool shadowPass, const FontEffectParams* params);
void Font_EndSDFDraw();
// The mode bound by Font_BeginSDFDraw, -1 for none.
int32_t Font_ActiveSDFMode();
// Where the uniform values of the last bind went (tests).
const FontSDFUniforms& Font_LastSDFUniforms();
