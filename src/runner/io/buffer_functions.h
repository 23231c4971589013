// The 45 buffer builtins: creating, querying and deleting buffers, single
// values, the bulk operations (buffer_bulk.h) and the asynchronous saves and
// loads (buffer_async.h). Main thread only, inside frames (under the frame's
// buffer lock).
#pragma once
#include <cstdint>

// Creates the table lock and registers the builtins, in their fixed order.
void BufferFunctions_Register();

// Makes buffers convert values exactly as the builtins' argument readers do.
// Called by every program that uses the runner, before any buffer is written.
void Buffer_InstallValueReaders();

// What the surface and vertex-buffer builtins need of the graphics floor,
// which installs it; until then no surface and no vertex buffer exists.
struct BufferGraphicsServices {
    bool (*surfaceExists)(int32_t id);
    // The surface's colour pixels (depth: its depth as floats) read back
    // whole: a memory-manager block of height rows of width x bytesPerPixel
    // bytes, or null when there is nothing to read.
    uint8_t* (*readSurface)(int32_t id, bool depth, int32_t* width, int32_t* height, int32_t* bytesPerPixel);
    // The bytes of the whole image (width x height x bytes per pixel); -1
    // when there is none.
    int64_t (*surfaceBytes)(int32_t id, bool depth);
    // Uploads exactly surfaceBytes bytes into the whole image, so that they
    // survive the next use as a render target; false when it cannot.
    bool (*writeSurface)(int32_t id, bool depth, const uint8_t* bytes);

    struct VertexBufferView {
        const uint8_t* bytes;
        int32_t vertexCount;
        int32_t bytesPerVertex;
        int32_t formatId;  // -1: none
        bool formatValid;  // the id names a format
        bool frozen;
    };
    // False when no vertex buffer has that id.
    bool (*vertexBuffer)(int32_t id, VertexBufferView* view);
};
void Buffer_SetGraphicsServices(const BufferGraphicsServices& services);
