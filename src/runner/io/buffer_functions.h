// The buffer builtins that create, query and delete buffers and move single
// values. Main thread only, inside frames (under the frame's buffer lock).
#pragma once

// Creates the table lock and registers the builtins, in their fixed order.
void BufferFunctions_Register();

// Makes buffers convert values exactly as the builtins' argument readers do.
// Called by every program that uses the runner, before any buffer is written.
void Buffer_InstallValueReaders();
