#include "runner/gfx/camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/code/error.h"
#include "runner/code/methods.h"
#include "runner/code/scripts.h"
#include "runner/core/buffer.h"
#include "runner/core/gc.h"
#include "runner/core/reftype.h"
#include "runner/core/value_compare.h"
#include "runner/core/value_convert.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/view_area.h"
#include "runner/room/room.h"
#include "runner/window/view_mapping.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/object_table.h"

CCameraManager g_CameraManager;
int32_t g_DefaultCameraId = -1;
CameraForgetHook g_CameraForgetHook = nullptr;

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr int32_t kFirstInstanceId = 100000;

void SetReal(RValue* v, double d) {
    v->real = d;
    v->flags = 0;
    v->kind = KIND_REAL;
}

bool IsMethodValue(const RValue* v) { return RValue_GetKind(v) == KIND_OBJECT && ZZObjectBase::IsMethod(v->obj); }

// event_object reads the camera's id while one of its scripts runs, and its
// value before on every way out.
struct EventObjectScope {
    int32_t saved = g_ErrorContext.objectIndex;
    explicit EventObjectScope(int32_t id) { g_ErrorContext.objectIndex = id; }
    ~EventObjectScope() { g_ErrorContext.objectIndex = saved; }
};

// The goal of one axis: the view keeps `border` between the target and its
// edges, or centres it when the borders meet.
float FollowGoal(float target, float position, float size, float border) {
    if (border + border >= size) return target - size * 0.5f;
    if (position > target - border) return target - border;
    if (target + border > position + size) return target + border - size;
    return position;
}

// The room's edges; the lower clamp first, so a view larger than the room
// ends at a negative position.
float ClampToRoom(float goal, float size, bool hasRoom, int32_t roomSize) {
    goal = std::max(0.0f, goal);
    if (hasRoom && size + goal > float(roomSize)) goal = float(roomSize) - size;
    return goal;
}

float LimitSpeed(float goal, float position, float speed) {
    if (speed < 0.0f) return goal;
    if (position > goal && position - goal > speed) goal = position - speed;
    if (goal > position && goal - position > speed) goal = position + speed;
    return goal;
}

CInstance* ResolveTarget(int32_t target) {
    if (target < kFirstInstanceId) {
        CObject* object = Object_FindByIndex(target);
        if (!object) return nullptr;
        for (CObjectInstanceNode* n = object->inheritedInstances.head; n; n = n->next)
            if (n->instance && Instance_IsLive(n->instance)) return n->instance;
        return nullptr;
    }
    CInstance* instance = Instance_FindById(target);
    return instance && Instance_IsLive(instance) ? instance : nullptr;
}

// ---- the saved block's values ----

void PutI32(IBuffer* b, int32_t v) {
    RValue r;
    SetReal(&r, v);
    b->Write(BUFFER_S32, &r);
}
void PutF32(IBuffer* b, float v) {
    RValue r;
    SetReal(&r, v);
    b->Write(BUFFER_F32, &r);
}

// Reads values in order; once a read fails every later one gives 0 and ok
// stays false.
struct BlockReader {
    IBuffer* buffer;
    bool ok = true;
    double Read(int32_t type) {
        if (!ok) return 0.0;
        RValue r;
        SetReal(&r, 0.0);
        // Integers come back as int32 values, floats as reals.
        ok = buffer->Read(type, &r) == BUFFER_OK;
        const double d = ok ? RValue_ToReal(&r) : 0.0;
        RValue_Release(&r);
        return d;
    }
    // Out of the 32-bit range can only come from a damaged block.
    int32_t I32() {
        const double d = Read(BUFFER_S32);
        if (!(d >= -2147483648.0 && d <= 2147483647.0)) ok = false;
        return ok ? int32_t(d) : 0;
    }
    float F32() { return float(Read(BUFFER_F32)); }
};

// Reads one camera record into camera, or only walks over it (null).
void ReadRecord(BlockReader& in, CCamera* camera) {
    float* matrices[6] = {};
    if (camera) {
        float* m[6] = {camera->proj,    camera->view,    camera->viewProj,
                       camera->invProj, camera->invView, camera->invViewProj};
        std::copy(m, m + 6, matrices);
    }
    for (float* m : matrices)
        for (int e = 0; e < 16; ++e) {
            const float f = in.F32();
            if (m) m[e] = f;
        }
    float fields[9];
    for (float& f : fields) f = in.F32();
    const int32_t target = in.I32();
    int32_t scripts[3];
    for (int32_t& s : scripts) s = in.I32();
    const int32_t is2D = in.I32(), dirty = in.I32();
    if (!camera) return;
    camera->viewX = fields[0], camera->viewY = fields[1], camera->viewWidth = fields[2], camera->viewHeight = fields[3];
    camera->speedX = fields[4], camera->speedY = fields[5], camera->borderX = fields[6], camera->borderY = fields[7];
    camera->angle = fields[8];
    camera->target = target;
    // Methods were written as -1: they come back as "none", without a handle.
    RValue* values[3] = {&camera->beginScript, &camera->endScript, &camera->updateScript};
    for (int i = 0; i < 3; ++i) {
        RValue_Release(values[i]);
        SetReal(values[i], scripts[i]);
    }
    camera->is2D = is2D != 0;
    camera->matricesDirty = dirty != 0;
}

bool LookupForView(int32_t cameraId, ViewCamera* out) {
    CCamera* camera = g_CameraManager.GetCamera(cameraId);
    if (!camera) return false;
    if (camera->IsViewBased()) camera->RebuildMatrices();
    std::memcpy(out->invViewProj, camera->invViewProj, sizeof out->invViewProj);
    std::memcpy(out->viewProj, camera->viewProj, sizeof out->viewProj);
    return true;
}

}  // namespace

// ---- the collector's handle ------------------------------------------------------------

Camera_GCProxy::Camera_GCProxy(CCamera* owner) : ZZObjectBase(0, KIND_UNSET), camera(owner) {
    objectKind = OBJECT_KIND_CONTAINER;
    GC_RegisterObject(this);
    ObjectContainer_Add(this);
}

Camera_GCProxy::~Camera_GCProxy() {
    // Freed while still attached (no object container kept it): the camera
    // must not point at it any more.
    if (camera && camera->scriptHandle == this) camera->scriptHandle = nullptr;
}

bool Camera_GCProxy::Mark(uint32_t* bitmap, int32_t bitmapBits) {
    if (!ZZObjectBase::Mark(bitmap, bitmapBits)) return false;
    if (camera) {
        GC_MarkValue(&camera->beginScript, this);
        GC_MarkValue(&camera->endScript, this);
        GC_MarkValue(&camera->updateScript, this);
    }
    return true;
}

void Camera_GCProxy::Free(bool keepSmallMap) {
    ZZObjectBase::FreeVars(keepSmallMap, nullptr);
    delete this;
}

void Camera_GCProxy::FreeVars(bool keepSmallMap, GCDeferralRecord* deferral) {
    ZZObjectBase::FreeVars(keepSmallMap, deferral);
    delete this;
}

// ---- one camera ----------------------------------------------------------------------

CCamera::CCamera() {
    for (float* m : {proj, view, viewProj, invProj, invView, invViewProj}) Matrix_Identity(m);
    SetReal(&beginScript, -1);
    SetReal(&endScript, -1);
    SetReal(&updateScript, -1);
}

CCamera::~CCamera() {
    if (scriptHandle) {
        scriptHandle->camera = nullptr;
        ObjectContainer_Remove(scriptHandle);
        scriptHandle = nullptr;
    }
    RValue_Release(&beginScript);
    RValue_Release(&endScript);
    RValue_Release(&updateScript);
}

bool CCamera::Recompute() {
    Matrix_Multiply(viewProj, view, proj);
    std::memcpy(invViewProj, viewProj, sizeof invViewProj);
    const bool inverted = Matrix_Inverse(invViewProj);
    Refresh2DFlag();
    return inverted;
}

bool CCamera::SetProjMatrix(const float m[16]) {
    float copy[16];
    std::memcpy(copy, m, sizeof copy);
    std::memcpy(proj, copy, sizeof proj);
    std::memcpy(invProj, copy, sizeof invProj);
    Matrix_Inverse(invProj);
    return Recompute();
}

bool CCamera::SetViewMatrix(const float m[16]) {
    float copy[16];
    std::memcpy(copy, m, sizeof copy);
    std::memcpy(view, copy, sizeof view);
    std::memcpy(invView, copy, sizeof invView);
    Matrix_Inverse(invView);
    return Recompute();
}

void CCamera::Refresh2DFlag() {
    bool flat = true;
    for (int e : {1, 2, 4, 6, 8, 9, 11}) flat = flat && proj[e] == 0.0f;
    is2D = flat && view[2] == 0.0f && view[6] == 0.0f;
}

void CCamera::BuildOrthoView(float cx, float cy) {
    const float a = -angle * kDegToRad;
    const float eye[3] = {cx, cy, -16000.0f}, at[3] = {cx, cy, 0.0f}, up[3] = {std::sin(a), std::cos(a), 0.0f};
    float m[16];
    Matrix_BuildLookAt(m, eye, at, up);
    SetViewMatrix(m);
    Matrix_BuildOrtho(m, viewWidth, viewHeight, 0.0f, 32000.0f);
    SetProjMatrix(m);
    matricesDirty = false;
}

void CCamera::BuildPerspectiveView(float cx, float cy) {
    const float a = -angle * kDegToRad;
    const float eye[3] = {cx, cy, -viewWidth}, at[3] = {cx, cy, 0.0f}, up[3] = {std::sin(a), std::cos(a), 0.0f};
    float m[16];
    Matrix_BuildLookAt(m, eye, at, up);
    SetViewMatrix(m);
    Matrix_BuildPerspective(m, 1.0f, -(viewHeight / viewWidth), 1.0f, 32000.0f);
    SetProjMatrix(m);
    matricesDirty = false;
}

void CCamera::RebuildMatrices() {
    const float cx = viewX + viewWidth * 0.5f, cy = viewY + viewHeight * 0.5f;
    if (proj[11] == 0.0f) BuildOrthoView(cx, cy);
    else BuildPerspectiveView(cx, cy);
}

void CCamera::ApplyMatrices() {
    if (matricesDirty) RebuildMatrices();
    Graphics_SetViewFromMatrices(view, proj, invView, invViewProj);
    // Rows grow downwards on the target: the projection handed on is flipped in y.
    float flipped[16];
    std::memcpy(flipped, proj, sizeof flipped);
    for (int e : {1, 5, 9, 13}) flipped[e] = -flipped[e];
    Graphics_SetViewProjection(nullptr, view, flipped);
}

void CCamera::Update() {
    if (!RunScript(&updateScript) && target >= 0) {
        if (CInstance* instance = ResolveTarget(target)) {
            const float ix = std::floor(instance->x), iy = std::floor(instance->y);
            float gx = FollowGoal(ix, viewX, viewWidth, borderX);
            float gy = FollowGoal(iy, viewY, viewHeight, borderY);
            const CRoom* room = Room_Current();
            gx = ClampToRoom(gx, viewWidth, room != nullptr, room ? room->width : 0);
            gy = ClampToRoom(gy, viewHeight, room != nullptr, room ? room->height : 0);
            gx = LimitSpeed(gx, viewX, speedX);
            gy = LimitSpeed(gy, viewY, speedY);
            viewX = gx;
            viewY = gy;
            RebuildMatrices();
        }
    }
    if (matricesDirty) RebuildMatrices();
}

bool CCamera::RunScript(const RValue* value) {
    EventObjectScope scope(id);
    CInstance* instance = g_CameraManager.ScriptInstance();
    RValue result;
    RValue_InitUnset(&result);
    if (IsMethodValue(value)) {
        // Without the instance a method has no self to run with.
        if (instance) Method_CallBoundSelf(Object_FromInstance(instance), &result, value, 0, nullptr);
        RValue_Release(&result);
        return true;
    }
    int32_t script = ZZGI32(value, 0);
    if (script == -1) return false;
    if (instance) {
        if (script < kFirstInstanceId) script += kFirstInstanceId;
        Script_Perform(script, instance, instance, 0, &result, nullptr);
        RValue_Release(&result);
    }
    return true;
}

void CCamera::StoreScript(RValue* field, const RValue* value, const char* name) {
    ValidateScriptReference(value, name);
    if (IsMethodValue(value) && !scriptHandle) scriptHandle = new Camera_GCProxy(this);
    GC_PushRoot(scriptHandle);
    RValue_Assign(field, value);
    GC_PopRoots(1);
}

void CCamera::SetBeginScript(const RValue* value) { StoreScript(&beginScript, value, "camera_set_begin_script"); }
void CCamera::SetEndScript(const RValue* value) { StoreScript(&endScript, value, "camera_set_end_script"); }
void CCamera::SetUpdateScript(const RValue* value) { StoreScript(&updateScript, value, "camera_set_update_script"); }

void CCamera::CopyFrom(const CCamera& other) {
    if (&other == this) return;
    std::memcpy(proj, other.proj, sizeof proj);
    std::memcpy(view, other.view, sizeof view);
    std::memcpy(viewProj, other.viewProj, sizeof viewProj);
    std::memcpy(invProj, other.invProj, sizeof invProj);
    std::memcpy(invView, other.invView, sizeof invView);
    std::memcpy(invViewProj, other.invViewProj, sizeof invViewProj);
    viewX = other.viewX, viewY = other.viewY, viewWidth = other.viewWidth, viewHeight = other.viewHeight;
    angle = other.angle;
}

void CCamera::Save(IBuffer* buffer) const {
    PutI32(buffer, id);
    for (const float* m : {proj, view, viewProj, invProj, invView, invViewProj})
        for (int e = 0; e < 16; ++e) PutF32(buffer, m[e]);
    for (float f : {viewX, viewY, viewWidth, viewHeight, speedX, speedY, borderX, borderY, angle}) PutF32(buffer, f);
    PutI32(buffer, target);
    for (const RValue* s : {&beginScript, &endScript, &updateScript})
        PutI32(buffer, IsMethodValue(s) ? -1 : ZZGI32(s, 0));
    PutI32(buffer, is2D ? 1 : 0);
    PutI32(buffer, matricesDirty ? 1 : 0);
}

void CCamera::Load(IBuffer* buffer) {
    BlockReader in{buffer};
    id = in.I32();
    ReadRecord(in, this);
}

// ---- the table -----------------------------------------------------------------------

CCamera*& CCameraManager::Entry(int32_t index) {
    if (int32_t(table_.size()) < capacity_) table_.resize(size_t(capacity_), nullptr);
    return table_[size_t(index)];
}

void CCameraManager::Grow(int32_t capacity) {
    if (capacity <= capacity_) return;
    capacity_ = capacity;
    table_.resize(size_t(capacity_), nullptr);
}

int32_t CCameraManager::Count() const {
    return int32_t(std::count_if(table_.begin(), table_.end(), [](const CCamera* c) { return c != nullptr; }));
}

CCamera* CCameraManager::CreateCamera() {
    auto* camera = new CCamera();
    InsertCamera(camera, -1);
    lastHit_ = camera->id;
    return camera;
}

void CCameraManager::InsertCamera(CCamera* camera, int32_t index) {
    if (index < -1) {
        delete camera;
        return;
    }
    if (index == -1) {
        for (int32_t i = std::max(0, reservedMark_); i < capacity_; ++i)
            if (!Entry(i)) {
                index = i;
                break;
            }
        if (index < 0) {
            index = capacity_;
            Grow(capacity_ * 2);
        }
    } else if (index >= capacity_) {
        Grow(index >= 2 * capacity_ ? index + 16 : 2 * capacity_);
    }
    if (Entry(index)) DestroyCamera(Entry(index)->id);
    camera->id = index;
    Entry(index) = camera;
}

CCamera* CCameraManager::GetCamera(int32_t id) {
    if (lastHit_ >= 0 && lastHit_ < int32_t(table_.size())) {
        CCamera* hit = table_[size_t(lastHit_)];
        if (hit && hit->id == id) return hit;
    }
    for (CCamera* slot : slots_)
        if (slot && slot->id == id) return slot;
    const int32_t index = FindIndex(id);
    return index < 0 ? nullptr : table_[size_t(index)];
}

int32_t CCameraManager::FindIndex(int32_t id) {
    if (id == -1) return -1;
    if (lastHit_ >= 0 && lastHit_ < int32_t(table_.size()) && table_[size_t(lastHit_)] &&
        table_[size_t(lastHit_)]->id == id)
        return lastHit_;
    // A camera's id is its index: no scan is needed to find it.
    if (id < 0 || id >= int32_t(table_.size()) || !table_[size_t(id)] || table_[size_t(id)]->id != id) return -1;
    lastHit_ = id;
    return id;
}

void CCameraManager::FreeRecord(CCamera* camera) {
    if (active_ == camera) active_ = nullptr;
    if (internalDefault_ == camera) internalDefault_ = nullptr;
    // No slot may keep a camera that is gone, with or without a current room.
    for (CCamera*& slot : slots_)
        if (slot == camera) slot = nullptr;
    if (g_CameraForgetHook) g_CameraForgetHook(camera);
    delete camera;
}

void CCameraManager::DestroyCamera(int32_t id) {
    const int32_t index = FindIndex(id);
    if (index < 0) return;
    CCamera* camera = table_[size_t(index)];
    FreeRecord(camera);
    table_[size_t(index)] = nullptr;
    if (lastHit_ == index) lastHit_ = -1;
    UpdateViewSlots();
}

CCamera* CCameraManager::CloneCamera(int32_t id) {
    CCamera* source = GetCamera(id);
    if (!source) return nullptr;
    CCamera* camera = CreateCamera();
    camera->viewX = source->viewX, camera->viewY = source->viewY;
    camera->viewWidth = source->viewWidth, camera->viewHeight = source->viewHeight;
    camera->speedX = source->speedX, camera->speedY = source->speedY;
    camera->borderX = source->borderX, camera->borderY = source->borderY;
    camera->angle = source->angle;
    camera->target = source->target;
    camera->SetBeginScript(&source->beginScript);
    camera->SetEndScript(&source->endScript);
    camera->SetUpdateScript(&source->updateScript);
    camera->SetViewMatrix(source->view);
    camera->SetProjMatrix(source->proj);
    camera->roomCopy = true;
    camera->keptWithRoom = source->keptWithRoom;
    return camera;
}

CCamera* CCameraManager::CreateFromRoomView(const RoomView* view) {
    if (!view) return nullptr;
    CCamera* camera = CreateCamera();
    camera->viewX = view->viewX, camera->viewY = view->viewY;
    camera->viewWidth = view->viewWidth, camera->viewHeight = view->viewHeight;
    camera->speedX = float(view->hSpeed), camera->speedY = float(view->vSpeed);
    camera->borderX = float(view->hBorder), camera->borderY = float(view->vBorder);
    camera->angle = 0.0f;
    camera->target = view->followObject;
    camera->BuildOrthoView(camera->viewX + camera->viewWidth * 0.5f, camera->viewY + camera->viewHeight * 0.5f);
    return camera;
}

CCamera* CCameraManager::SetActiveCamera(int32_t id) {
    active_ = GetCamera(id);
    return active_;
}

CCamera* CCameraManager::GetDefaultCamera() {
    if (!internalDefault_) internalDefault_ = CreateCamera();
    return internalDefault_;
}

void CCameraManager::UpdateViewSlots() {
    const CRoom* room = Room_Current();
    if (!room) return;
    // Looked up afresh: a slot must not answer for itself.
    std::fill(std::begin(slots_), std::end(slots_), nullptr);
    CCamera* slots[CAMERA_VIEW_SLOTS];
    slots[0] = GetCamera(g_DefaultCameraId);
    for (int32_t i = 0; i < ROOM_VIEW_COUNT && i + 1 < CAMERA_VIEW_SLOTS; ++i)
        slots[i + 1] = GetCamera(room->views[i].cameraId);
    std::copy(std::begin(slots), std::end(slots), slots_);
}

void CCameraManager::EnsureScriptInstance() {
    if (!scriptInstance_) {
        scriptInstance_ = new CInstance(0.0f, 0.0f, 0, g_LastInternalObjectIndex, false);
        ObjectContainer_Add(scriptInstance_);
    }
    UpdateViewSlots();
}

void CCameraManager::DropScriptInstance() {
    CInstance* instance = scriptInstance_;
    if (!instance) return;
    scriptInstance_ = nullptr;
    ObjectContainer_Remove(instance);
    // With the collector on, it reclaims the instance; without, nobody would.
    if (!GC_IsEnabled()) instance->Free(false);
}

void CCameraManager::FreeRoomCameras() {
    DropScriptInstance();
    for (int32_t i = std::max(0, reservedMark_); i < int32_t(table_.size()); ++i) {
        const CCamera* camera = table_[size_t(i)];
        if (camera && camera->roomCopy && !camera->keptWithRoom) DestroyCamera(camera->id);
    }
    std::fill(std::begin(slots_), std::end(slots_), nullptr);
}

void CCameraManager::Reset() {
    for (CCamera*& camera : table_) {
        if (!camera) continue;
        CCamera* gone = camera;
        camera = nullptr;
        FreeRecord(gone);
    }
    active_ = nullptr;
    DropScriptInstance();
    internalDefault_ = nullptr;
    lastHit_ = -1;
    std::fill(std::begin(slots_), std::end(slots_), nullptr);
}

void CCameraManager::SaveState(IBuffer* buffer) const {
    PutI32(buffer, capacity_);
    for (int32_t i = 0; i < capacity_; ++i) {
        const CCamera* camera = i < int32_t(table_.size()) ? table_[size_t(i)] : nullptr;
        PutI32(buffer, camera ? 1 : 0);
        if (camera) camera->Save(buffer);
    }
}

bool CCameraManager::CheckState(IBuffer* buffer) const {
    // A walk over the whole block that allocates nothing: its count must fit
    // the bytes it claims to hold, every read must succeed and every id must
    // lie inside the table it describes.
    const uint32_t start = buffer->position;
    BlockReader check{buffer};
    const int32_t count = check.I32();
    const bool countFits = count >= 0 && int64_t(count) * 4 <= int64_t(buffer->size);
    bool valid = check.ok && countFits;
    for (int32_t i = 0; valid && i < count; ++i) {
        if (!(check.Read(BUFFER_S32) > 0.5) || !check.ok) continue;
        const int32_t id = check.I32();
        ReadRecord(check, nullptr);
        valid = check.ok && id < count;
    }
    valid = valid && check.ok;
    if (!valid) buffer->position = start;
    return valid;
}

bool CCameraManager::LoadState(IBuffer* buffer) {
    const uint32_t start = buffer->position;
    if (!CheckState(buffer)) return false;
    buffer->position = start;

    // The internal default camera sits in the table like any other, so the
    // snapshot holds a copy of it at the index it has now: that copy takes
    // its place, or the next drawing would make one more camera each load.
    const int32_t defaultIndex = internalDefault_ ? internalDefault_->id : -1;
    for (int32_t i = 0; i < int32_t(table_.size()); ++i)
        if (table_[size_t(i)]) DestroyCamera(table_[size_t(i)]->id);
    BlockReader in{buffer};
    const int32_t entries = in.I32();
    for (int32_t i = 0; i < entries; ++i) {
        if (in.Read(BUFFER_S32) <= 0.5) continue;
        auto* camera = new CCamera();
        camera->Load(buffer);
        InsertCamera(camera, camera->id);
    }
    if (defaultIndex >= 0 && defaultIndex < int32_t(table_.size())) internalDefault_ = table_[size_t(defaultIndex)];
    return true;
}

// ---- script values and rectangles ---------------------------------------------------

void ValidateScriptReference(const RValue* value, const char* name) {
    KV_ASSERT(Thread_IsMain());
    switch (RValue_GetKind(value)) {
        case KIND_REAL:
        case KIND_INT32:
        case KIND_INT64:
        case KIND_BOOL: return;
        case KIND_OBJECT:
            if (ZZObjectBase::IsMethod(value->obj)) return;
            break;
        case KIND_REF:
            if (RefValue_Type(value->i64) == REFTYPE_SCRIPT) return;
            break;
        default: break;
    }
    Error_Raise("%s :: invalid script reference", name);
}

void Rect_RotateBounds(float out[4], const float rect[4], float pivotX, float pivotY, float angle) {
    KV_ASSERT(Thread_IsMain());
    if (!(std::fabs(double(angle)) > Math_GetEpsilon())) {
        std::memcpy(out, rect, 4 * sizeof(float));
        return;
    }
    const double r = double(angle) * 3.1415927410125732 / 180.0;
    const float s = float(std::sin(r)), c = float(std::cos(r));
    const float corners[4][2] = {{0.0f, 0.0f}, {rect[2], 0.0f}, {0.0f, rect[3]}, {rect[2], rect[3]}};
    for (int i = 0; i < 4; ++i) {
        const float dx = corners[i][0] - pivotX, dy = corners[i][1] - pivotY;
        const float x = c * dx - s * dy + pivotX, y = s * dx + c * dy + pivotY;
        if (i == 0 || x < out[0]) out[0] = x;
        if (i == 0 || y < out[1]) out[1] = y;
        if (i == 0 || x > out[2]) out[2] = x;
        if (i == 0 || y > out[3]) out[3] = y;
    }
}

// ---- the game's cameras --------------------------------------------------------------

void Camera_ResetForLoad() {
    KV_ASSERT(Thread_IsMain());
    g_CameraManager.Reset();
    g_DefaultCameraId = g_CameraManager.CreateCamera()->id;
}

void Camera_CreateRoomDefinitionCameras() {
    KV_ASSERT(Thread_IsMain());
    for (int32_t n = 0; n < Room_Number(); ++n) {
        CRoom* room = Room_Find(n);
        if (!room) continue;
        for (RoomView& view : room->views) view.cameraId = g_CameraManager.CreateFromRoomView(&view)->id;
    }
    g_CameraManager.SetReservedMark(g_CameraManager.LastHitIndex());
}

int32_t Camera_CloneForRoom(int32_t id, bool liveRoom) {
    KV_ASSERT(Thread_IsMain());
    CCamera* clone = g_CameraManager.CloneCamera(id);
    if (!clone) return -1;
    // A definition made at run time keeps its cameras as loaded definitions
    // do: a room end must not take them.
    if (!liveRoom) clone->roomCopy = clone->keptWithRoom = false;
    return clone->id;
}

void Camera_RoomStart() {
    KV_ASSERT(Thread_IsMain());
    g_CameraManager.EnsureScriptInstance();
}

void Camera_RoomEnd(RoomView* views, int32_t count, bool persistent) {
    KV_ASSERT(Thread_IsMain());
    for (int32_t i = 0; i < count; ++i)
        if (CCamera* camera = g_CameraManager.GetCamera(views[i].cameraId)) camera->keptWithRoom = persistent;
    g_CameraManager.FreeRoomCameras();
}

void Camera_UpdateRoomViews(const CRoom* room) {
    KV_ASSERT(Thread_IsMain());
    if (!room || !room->viewsEnabled) return;
    for (const RoomView& view : room->views)
        if (view.visible)
            if (CCamera* camera = g_CameraManager.GetCamera(view.cameraId)) camera->Update();
}

void Camera_FreeViewCameras(RoomView* views, int32_t count) {
    KV_ASSERT(Thread_IsMain());
    for (int32_t i = 0; i < count; ++i) {
        const CCamera* camera = g_CameraManager.GetCamera(views[i].cameraId);
        if (camera && camera->roomCopy) g_CameraManager.DestroyCamera(camera->id);
        views[i].cameraId = -1;
    }
}

void Camera_InstallViewLookup() {
    KV_ASSERT(Thread_IsMain());
    g_ViewCameraLookup = LookupForView;
}
void Camera_UninstallViewLookup() {
    KV_ASSERT(Thread_IsMain());
    g_ViewCameraLookup = nullptr;
}
