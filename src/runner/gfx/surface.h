// Surfaces: off-screen render targets that scripts create, draw into, draw
// with and free, known to scripts by id. A surface owns a colour page of the
// texture table and, while depth buffers are on, a depth page. Also the
// surface stack that surface_set_target pushes and surface_reset_target pops
// (viewport, view area, camera, sprite culling and the targets before the
// push), kept in step with the device render-target stack, the application
// surface's id and cached size, and the read-back of a surface rectangle.
// Main thread only.
#pragma once
#include <cstdint>
#include <vector>

class TBitmap;
class CBitmap32;

constexpr int32_t kSurfaceNone = int32_t(0xFEEEDEAD);  // the application surface's id while there is none
constexpr int32_t kSurfaceStackSize = 17;

struct Surface {
    int32_t id = -1;
    int32_t texture = -1;       // colour page; -1 while being made again
    int32_t depthTexture = -1;  // depth page; -1 when the surface has none
    int32_t width = 0, height = 0;
    Surface* next = nullptr;  // in its bucket
    Surface* prev = nullptr;
};

// What the surface stack needs of the cameras, installed by their owner.
// Without it the stack saves and restores the view area and the view and
// projection matrices directly.
struct SurfaceCameraHooks {
    // The active camera's id, -1 when none.
    int32_t (*activeCamera)();
    bool (*cameraExists)(int32_t id);
    // A camera's view area (x, y, width, height, angle) and its matrices.
    void (*getCamera)(int32_t id, float area[5], float view[16], float projection[16]);
    // The camera of the view being drawn (or the default camera) looks at the
    // rectangle and becomes the active camera.
    void (*pointCameraAtRect)(float x, float y, float width, float height, float angle);
    // Makes the camera active with these matrices and applies them; true when
    // it is the camera of the view being drawn.
    bool (*restoreCamera)(int32_t id, const float view[16], const float projection[16]);
    // The active camera is given the area, then (when there is one) the
    // matrices, and applies them. Null matrices: the entry was saved with no
    // active camera.
    void (*restoreArea)(const float area[5], const float view[16], const float projection[16]);
    // While the GUI layer is drawn, an emptied stack gives the GUI's viewport
    // and matrices back.
    bool (*drawingGui)();
    void (*applyGui)();
};
void Surface_SetCameraHooks(const SurfaceCameraHooks& hooks);

// ---- the table ----------------------------------------------------------------

// A new surface (id -1) or the surface `id` made again (it must exist): its
// colour target and, while depth buffers are on, its depth texture. The id,
// or -1 when a texture cannot be made (the id then leaves the table).
int32_t Surface_Create(int32_t width, int32_t height, int32_t id, uint32_t format);
// Flushes, releases the textures (popping the stack once when the surface is
// a current target) and forgets the id. Unless forced, the application
// surface is left alone.
void Surface_Free(int32_t id, bool forced);
// Every surface freed (device release, shut-down); no application surface.
void Surface_FreeAll();
// Back to the start of a run: no surface, ids from 0, depth buffers on, no
// pending size, no camera hooks.
void Surface_Shutdown();
bool Surface_Exists(int32_t id);
Surface* Surface_Get(int32_t id);
int32_t Surface_Count();
// The ids of every surface, ascending.
void Surface_ListIds(std::vector<int32_t>* out);
// How many new surfaces (new ids) have been made since the program started:
// what tests and benchmarks count a frame's creations by.
uint64_t Surface_CreatedCount();
// The size, -1 for a missing surface; the application surface's from its cache.
int32_t Surface_GetWidth(int32_t id);
int32_t Surface_GetHeight(int32_t id);
int32_t Surface_GetTexture(int32_t id);
int32_t Surface_GetDepthTexture(int32_t id);
bool Surface_HasDepth(int32_t id);
// The colour texture's format; 0 for a missing surface.
uint32_t Surface_GetFormat(int32_t id);
// 6 and 9..15.
bool Surface_IsFormatValid(int32_t format);
const char* Surface_FormatName(int32_t format);
// Made again at the new size, keeping its format. A surface on the stack
// raises an error and stays as it was. False when it does not exist or
// cannot be made (then it is gone).
bool Surface_Resize(int32_t id, int32_t width, int32_t height);

// Depth buffers for surfaces made from now on (on at start).
void Surface_SetDepthEnabled(bool on);
bool Surface_DepthEnabled();

// ---- the application surface ----------------------------------------------------

void Surface_SetApplicationSurface(int32_t id);
int32_t Surface_ApplicationSurface();
// A size for the room drawing to apply (surface_resize of the application surface).
void Surface_SetPendingAppSize(int32_t width, int32_t height);
// The pending size, once: false when none is pending.
bool Surface_TakePendingAppSize(int32_t* width, int32_t* height);

// ---- the surface stack ------------------------------------------------------------

// Draws into the surface from now on: slot 0..3; for slot 0 a depth id of -1
// means the surface's own depth buffer. Slot 0 pushes an entry that the reset
// pops; pushing the targets already current pushes no device entry. False
// (logged or raised) when it cannot be done; a refusal leaves both stacks as
// they were.
bool Surface_SetTarget(int32_t slot, int32_t id, int32_t depthId);
// Back to what the matching slot-0 push saved.
bool Surface_ResetTarget();
int32_t Surface_GetTarget();
int32_t Surface_GetTargetExt(int32_t slot);
int32_t Surface_GetTargetDepth();
int32_t Surface_StackCount();
// A current target or depth surface, or named by a saved entry.
bool Surface_IsOnStack(int32_t id);
// Saved entries of a destroyed camera restore no camera.
void Surface_ForgetCamera(int32_t cameraId);
// Every saved entry dropped and no current target (a run's end, tests).
void Surface_ResetStack();

// The sprite-culling switch (gpu_set_sprite_cull; on at start): while on,
// sprites whose bounding sphere lies outside the view are not drawn. Each
// surface-stack entry saves it and its pop restores it.
void Graphics_SetSpriteCull(bool on);
extern bool g_SpriteCull;  // read inline: every sprite draw asks
inline bool Graphics_GetSpriteCull() { return g_SpriteCull; }

// ---- read-back ------------------------------------------------------------------

// A w x h bitmap of 32-bit pixels of the rectangle; zero where it lies outside
// the surface. Null without a device, for a missing surface or one not RGBA8.
TBitmap* GR_Surface_Screenshot_Part(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);
// The same rectangle as a frame bitmap (the caller deletes it); null as above.
CBitmap32* Surface_GrabBitmap(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);
