// Drawing a path: one line strip in the draw colour through points spaced
// along the path (CPath::GetDrawPoints), without pixel offsets. Main thread
// only.
#pragma once

class CPath;

// Absolute: at the path's own coordinates offset by (x, y). Otherwise moved so
// that the path starts at (x, y). A path too short for two points draws
// nothing.
void Draw_Path(const CPath& path, float x, float y, bool absolute);
