// What the inspection windows do, apart from their widgets, for the tests and
// the windows alike. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class FlexNode;

// The audio window's vertical range: the extremes of every sample plotted so
// far with a margin of half their span (0.5 when flat); -1 to 1 before any.
void AudioWindow_NoteSample(double sample);
void AudioWindow_Range(double* low, double* high);
void AudioWindow_ResetRange();

// The flex-panel window's default description (CR LF lines).
extern const char* const kFlexPanelDefaultSource;
// Parses the description into the node (made the first time, reconfigured
// after): false with json-c's description of the error or the flex layer's
// refusal in *error, the node as it was.
bool FlexPanelWindow_Parse(const char* text, FlexNode** node, std::string* error);

// The texture-group window's body and its buttons.
void TextureGroupWindow_Body(std::vector<uint8_t>* prefetch);
bool TextureGroupWindow_Load(int32_t group, bool prefetch);
bool TextureGroupWindow_Unload(int32_t group);
