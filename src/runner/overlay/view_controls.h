// Drawing the script views (runner/debug/debug_overlay.h) with Dear ImGui:
// a view is a window, a section a collapsing header with Copy and Paste, a
// control one row bound to its reference, read every frame and written back
// on an edit. The arithmetic of sliders and drop-downs is here as plain
// functions. Main thread only, inside an overlay frame.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DBGView;
struct DBGSection;
struct DBGControl;

void DebugView_Draw(DBGView* view);

// A stepped slider (step >= 0, never 0: the builtins refuse it): its number
// of positions minus one, the position of a value and the value of a position.
int32_t DebugSlider_LastPosition(double minimum, double maximum, double step);
int32_t DebugSlider_Position(double value, double minimum, double step);
double DebugSlider_ValueAt(int32_t position, double minimum, double step, bool integer);

// A drop-down's specifier "a,b:5,c": the labels and their values (an item
// without ":" takes the previous value plus one, the first 0).
void DebugDropDown_Parse(const std::string& items, std::vector<std::string>* labels, std::vector<double>* values);
// The row a value selects: the first equal one, else 0.
int32_t DebugDropDown_Row(const DBGControl* control, bool readable, const struct RValue* value);
// Writes the value of a row through the control's reference.
bool DebugDropDown_Choose(const DBGControl* control, int32_t row);

// What a section's Copy puts on the clipboard: a pretty-printed JSON object of
// its controls' values under their references' names.
std::string DebugSection_CopyText(const DBGSection* section);
// What Paste does with such a text: every key that a control's reference
// carries is stored back; anything but a JSON object does nothing. The
// number of values stored.
int32_t DebugSection_Paste(const DBGSection* section, const char* text);

// The text a text input shows for a value, cut to at most 1023 bytes on a
// character boundary.
std::string DebugTextInput_Text(const struct RValue* value, bool readable);
// Stores an edited text by the input's value kind (the first letter of its
// type: d/i integer, f/g/r real, else a string).
bool DebugTextInput_Store(const DBGControl* control, const char* text);
