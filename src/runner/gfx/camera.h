// Cameras: a rectangle of the room (position, size, angle) turned into a view
// and a projection matrix, optionally following an instance, with three script
// hooks (begin and end around the drawing of a view, update in place of the
// built-in following).
//
// Cameras live in one table owned by g_CameraManager; scripts know a camera by
// its id, which is its index in that table. The manager also keeps the active
// camera, nine view slots (slot 0 the default camera, slots 1 to 8 the cameras
// of the current room's views 0 to 7) and the instance camera scripts run as.
// Every matrix setter keeps the inverses and the view-projection product up to
// date, so conversions never invert on demand. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "runner/core/object.h"
#include "runner/core/value.h"

class CCamera;
class CInstance;
class CRoom;
class IBuffer;
struct RoomView;

constexpr int32_t CAMERA_VIEW_SLOTS = 9;

// The script-visible handle of a camera for the collector: kept by the global
// object container while its camera lives, it marks the camera's script values
// (a method stored as a script stays alive through it).
class Camera_GCProxy : public ZZObjectBase {
public:
    explicit Camera_GCProxy(CCamera* owner);
    ~Camera_GCProxy() override;
    bool Mark(uint32_t* bitmap, int32_t bitmapBits) override;
    void Free(bool keepSmallMap) override;
    void FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) override;

    CCamera* camera;  // null once the camera is gone
};

class CCamera {
public:
    CCamera();
    // Detaches the handle and releases the script values.
    ~CCamera();
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    // Each stores the matrix and its inverse, recomputes the view-projection
    // and its inverse and the 2D flag; false when the view-projection could
    // not be inverted (the inverse then holds the product itself).
    bool SetProjMatrix(const float m[16]);
    bool SetViewMatrix(const float m[16]);
    // 2D exactly when projection elements 1, 2, 4, 6, 8, 9, 11 and view
    // elements 2 and 6 are all 0 (NaN is not).
    void Refresh2DFlag();
    // Both matrices rebuilt from the view fields, centred on (cx, cy).
    void BuildOrthoView(float cx, float cy);
    void BuildPerspectiveView(float cx, float cy);
    // Ortho or perspective as projection element 11 says, centred on the view.
    void RebuildMatrices();
    // Makes the matrices current for drawing (the active camera is not changed).
    void ApplyMatrices();
    // The per-frame follow step.
    void Update();
    // Runs a script value with event_object reading the camera's id; true
    // when something ran (a method, or any script id but -1).
    bool RunScript(const RValue* value);
    bool RunBeginScript() { return RunScript(&beginScript); }
    bool RunEndScript() { return RunScript(&endScript); }
    // Validated (the builtin's name in the error), then stored as a copy.
    void SetBeginScript(const RValue* value);
    void SetEndScript(const RValue* value);
    void SetUpdateScript(const RValue* value);
    // The six matrices, view position, size and angle.
    void CopyFrom(const CCamera& other);
    // One record of the saved-game block.
    void Save(IBuffer* buffer) const;
    void Load(IBuffer* buffer);

    int32_t GetID() const { return id; }
    float GetViewX() const { return viewX; }
    float GetViewY() const { return viewY; }
    float GetViewWidth() const { return viewWidth; }
    float GetViewHeight() const { return viewHeight; }
    float GetViewAngle() const { return angle; }
    bool Is2D() const { return is2D; }
    bool IsViewBased() const { return matricesDirty; }
    // Plain stores: neither mark the matrices dirty nor rebuild them.
    void SetViewX(float v) { viewX = v; }
    void SetViewY(float v) { viewY = v; }
    void SetViewWidth(float v) { viewWidth = v; }
    void SetViewHeight(float v) { viewHeight = v; }
    void SetViewAngle(float v) { angle = v; }

    Camera_GCProxy* scriptHandle = nullptr;
    float proj[16];
    float view[16];
    float viewProj[16];
    float invProj[16];
    float invView[16];
    float invViewProj[16];
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    float speedX = 0, speedY = 0;  // negative: no limit
    float borderX = 0, borderY = 0;
    float angle = 0;
    // < 0 none; below 100000 an object index; else an instance id.
    int32_t target = -1;
    int32_t id = -1;
    RValue beginScript, endScript, updateScript;  // the real -1: none
    bool is2D = true;
    bool matricesDirty = false;
    bool roomCopy = false;      // a live room's camera: freed at room end unless kept
    bool keptWithRoom = false;  // its persistent room keeps it

private:
    void StoreScript(RValue* field, const RValue* value, const char* name);
    bool Recompute();
};

class CCameraManager {
public:
    // A new initialised camera in the first free entry from the reserved mark
    // (the table doubles when full); the last-hit index becomes its id.
    CCamera* CreateCamera();
    // A loaded camera at an index (-1: as CreateCamera; below -1: deleted);
    // an occupied entry is destroyed first.
    void InsertCamera(CCamera* camera, int32_t index);
    CCamera* GetCamera(int32_t id);
    int32_t FindIndex(int32_t id);
    void DestroyCamera(int32_t id);
    // A room camera copied from another (scripts, matrices, follow settings).
    CCamera* CloneCamera(int32_t id);
    CCamera* CreateFromRoomView(const RoomView* view);
    CCamera* GetActiveCamera() const { return active_; }
    CCamera* SetActiveCamera(int32_t id);
    CCamera* GetDefaultCamera();
    void UpdateViewSlots();
    // Room start: the script instance made when missing, the view slots refreshed.
    void EnsureScriptInstance();
    // Room end: the script instance let go, the live room's cameras not kept
    // with their room destroyed, the view slots cleared.
    void FreeRoomCameras();
    // Every camera freed (capacity and reserved mark kept).
    void Reset();
    void SaveState(IBuffer* buffer) const;
    // The whole block is checked before anything changes: false, with the
    // table untouched, for a block that ends early or holds a count or id
    // out of its range.
    bool LoadState(IBuffer* buffer);
    // The same walk without a change: true with the buffer past the block,
    // false with it where it was.
    bool CheckState(IBuffer* buffer) const;

    int32_t Capacity() const { return capacity_; }
    int32_t ReservedMark() const { return reservedMark_; }
    void SetReservedMark(int32_t mark) { reservedMark_ = mark; }
    int32_t LastHitIndex() const { return lastHit_; }
    CInstance* ScriptInstance() const { return scriptInstance_; }
    CCamera* ViewSlot(int32_t slot) const { return slot >= 0 && slot < CAMERA_VIEW_SLOTS ? slots_[slot] : nullptr; }
    // Cameras in the table.
    int32_t Count() const;

private:
    CCamera*& Entry(int32_t index);
    void Grow(int32_t capacity);
    void FreeRecord(CCamera* camera);
    void DropScriptInstance();

    CCamera* active_ = nullptr;
    CInstance* scriptInstance_ = nullptr;
    std::vector<CCamera*> table_;  // sized on first use to capacity_
    CCamera* slots_[CAMERA_VIEW_SLOTS] = {};
    int32_t capacity_ = 1;
    int32_t reservedMark_ = 0;
    int32_t lastHit_ = -1;
    CCamera* internalDefault_ = nullptr;
};

extern CCameraManager g_CameraManager;
// The camera camera_get_default names; -1 when none.
extern int32_t g_DefaultCameraId;

// The surface target stack forgets a camera that is destroyed (it saves and
// restores the active camera). Null: nothing to tell.
using CameraForgetHook = void (*)(const CCamera* camera);
extern CameraForgetHook g_CameraForgetHook;

// Numbers, bools, methods and script references are accepted; anything else
// raises "<name> :: invalid script reference".
void ValidateScriptReference(const RValue* value, const char* name);

// {left, top, right, bottom} of rect (whose left and top are taken as 0)
// turned by angle degrees about the pivot.
void Rect_RotateBounds(float out[4], const float rect[4], float pivotX, float pivotY, float angle);

// ---- the game's cameras --------------------------------------------------------------

// Before the data file's chunks load: every camera freed, then the default
// camera made.
void Camera_ResetForLoad();
// After the room definitions load: a camera for every view of every
// definition, its id stored in the view; the reserved mark follows them.
void Camera_CreateRoomDefinitionCameras();
// The camera of a view of a room being copied: a new camera with the
// settings of camera `id`, a room copy (freed at room end unless kept) for a
// live room; -1 when `id` names no camera. The rooms' cloneCamera service.
int32_t Camera_CloneForRoom(int32_t id, bool liveRoom);
// Room start and end of the current room.
void Camera_RoomStart();
void Camera_RoomEnd(RoomView* views, int32_t count, bool persistent);
// The frame's view update, before the room is drawn: with the room's views
// enabled, the camera of each visible view follows its target.
void Camera_UpdateRoomViews(const CRoom* room);
// Cameras of a live room deleted at game end (kept ones included).
void Camera_FreeViewCameras(RoomView* views, int32_t count);
// The view mapping's lookup: fills the camera's matrices, rebuilt first when
// its view fields changed.
void Camera_InstallViewLookup();
void Camera_UninstallViewLookup();
