// The drawing switches that only their builtins write: antialiasing of vector
// sprites (on/off and a level 0..1, one pair for each of the two vector kinds)
// and how skeletal sprites blend. Vector and skeletal sprite drawing read them.
// Module globals, main thread only. Unasserted: the switches are read per draw.
#pragma once

struct DrawSwitches {
    bool svgAntialias = false;
    bool swfAntialias = false;
    float svgAntialiasLevel = 1.0f;
    float swfAntialiasLevel = 1.0f;
    bool skeletonBlendOverride = true;
    bool skeletonBlendModes = false;
};

extern DrawSwitches g_DrawSwitches;

// Every switch back to its value at start.
void DrawSwitches_Reset();
