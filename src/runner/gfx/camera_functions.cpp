#include "runner/gfx/camera_functions.h"

#include "runner/base/error_raise.h"
#include "runner/code/args.h"
#include "runner/code/builtins.h"
#include "runner/core/array.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/reftype.h"
#include "runner/gfx/camera.h"

namespace {

void SetReal(RValue& r, double d) {
    RValue_Release(&r);
    r.real = d;
    r.flags = 0;
    r.kind = KIND_REAL;
}

// What every camera builtin does first: the result becomes -1, then the
// count must be the registered one.
bool Begin(RValue& result, int argc, int expected, const char* name) {
    SetReal(result, -1);
    if (argc == expected) return true;
    Error_Raise("%s() - wrong number of arguments", name);
    return false;
}

// The camera of argument 0 after the count check; null when there is none
// (never an error).
CCamera* CameraArg(RValue& result, int argc, RValue* args, int expected, const char* name) {
    if (!Begin(result, argc, expected, name)) return nullptr;
    return g_CameraManager.GetCamera(ZZGI32(args, 0));
}

// ---- making and choosing cameras ----

void F_CameraCreate(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    SetReal(result, -1);
    if (argc != 0) {
        Error_Raise("camera_create() - doesn't take any arguments");
        return;
    }
    SetReal(result, g_CameraManager.CreateCamera()->id);
}

// camera_create_view(x, y, width, height[, angle, target, speed x, speed y, border x, border y])
void F_CameraCreateView(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, -1);
    if (argc < 4) {
        Error_Raise("camera_create_view() - must have at least 4 arguments");
        return;
    }
    CCamera* camera = g_CameraManager.CreateCamera();
    SetReal(result, camera->id);
    camera->viewX = ZZGF(args, 0);
    camera->viewY = ZZGF(args, 1);
    camera->viewWidth = ZZGF(args, 2);
    camera->viewHeight = ZZGF(args, 3);
    camera->angle = argc > 4 ? ZZGF(args, 4) : 0.0f;
    camera->target = argc > 5 ? ZZGI32(args, 5) : -1;
    camera->speedX = argc > 6 ? ZZGF(args, 6) : -1.0f;
    camera->speedY = argc > 7 ? ZZGF(args, 7) : -1.0f;
    camera->borderX = argc > 8 ? ZZGF(args, 8) : 0.0f;
    camera->borderY = argc > 9 ? ZZGF(args, 9) : 0.0f;
    camera->BuildOrthoView(camera->viewX + camera->viewWidth * 0.5f, camera->viewY + camera->viewHeight * 0.5f);
}

void F_CameraDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CCamera* camera = CameraArg(result, argc, args, 1, "camera_destroy");
    if (!camera) return;
    if (g_CameraManager.GetActiveCamera() == camera) g_CameraManager.SetActiveCamera(-1);
    g_CameraManager.DestroyCamera(camera->id);
}

void F_CameraApply(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CCamera* camera = CameraArg(result, argc, args, 1, "camera_apply");
    if (!camera) return;
    camera->ApplyMatrices();
    g_CameraManager.SetActiveCamera(camera->id);
}

void F_CameraCopyTransforms(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!Begin(result, argc, 2, "camera_copy_transforms")) return;
    CCamera* destination = g_CameraManager.GetCamera(ZZGI32(args, 0));
    CCamera* source = g_CameraManager.GetCamera(ZZGI32(args, 1));
    if (!destination) return Error_Raise("camera_copy_transforms() - camera to copy to doesn't exist");
    if (!source) return Error_Raise("camera_copy_transforms() - camera to copy from doesn't exist");
    if (source == destination)
        return Error_Raise("camera_copy_transforms() - source and destination cameras are the same");
    destination->viewX = source->viewX, destination->viewY = source->viewY;
    destination->viewWidth = source->viewWidth, destination->viewHeight = source->viewHeight;
    destination->speedX = source->speedX, destination->speedY = source->speedY;
    destination->borderX = source->borderX, destination->borderY = source->borderY;
    destination->angle = source->angle;
    destination->SetViewMatrix(source->view);
    destination->SetProjMatrix(source->proj);
}

void F_CameraGetActive(RValue& result, CInstance*, CInstance*, int, RValue*) {
    const CCamera* camera = g_CameraManager.GetActiveCamera();
    SetReal(result, camera ? camera->id : -1);
}

void F_CameraGetDefault(RValue& result, CInstance*, CInstance*, int, RValue*) {
    const CCamera* camera = g_CameraManager.GetCamera(g_DefaultCameraId);
    SetReal(result, camera ? camera->id : -1);
}

void F_CameraSetDefault(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (const CCamera* camera = g_CameraManager.GetCamera(ZZGI32(args, 0))) g_DefaultCameraId = camera->id;
}

// ---- matrices ----

// Reads a 16-entry array argument into m; false (after the error) otherwise.
bool MatrixArg(RValue* args, const char* name, float m[16]) {
    const RValue* v = &args[1];
    if (RValue_GetKind(v) != KIND_ARRAY || !v->arr) {
        Error_Raise("%s() - array invalid (has it been created properly?)", name);
        return false;
    }
    if (Array_GetLength(v->arr) != 16) {
        Error_Raise("%s() - must be 16 entries in array", name);
        return false;
    }
    for (int32_t i = 0; i < 16; ++i) m[i] = ZZGF(Array_ElementPtr(v->arr, 0), i);
    return true;
}

template <bool Projection>
void F_CameraSetMatrix(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = Projection ? "camera_set_proj_mat" : "camera_set_view_mat";
    CCamera* camera = CameraArg(result, argc, args, 2, name);
    float m[16];
    if (!camera || !MatrixArg(args, name, m)) return;
    // The view fields changed since the last build: the matrix not set here
    // follows them first.
    if (camera->matricesDirty) camera->RebuildMatrices();
    if (Projection) camera->SetProjMatrix(m);
    else camera->SetViewMatrix(m);
}

void MatrixResult(RValue& result, const float m[16]) {
    ArrayRecord* a = RValue_NewOwnedArray(&result);
    if (!a || !Array_Resize(a, 16)) return;
    for (int32_t i = 0; i < 16; ++i) SetReal(*Array_ElementPtr(a, i), m[i]);
}

void F_CameraGetViewMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CCamera* camera = CameraArg(result, argc, args, 1, "camera_get_view_mat");
    if (!camera) return;
    if (camera->matricesDirty) camera->RebuildMatrices();
    MatrixResult(result, camera->view);
}

// The projection as drawing receives it: flipped in y.
void F_CameraGetProjMat(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CCamera* camera = CameraArg(result, argc, args, 1, "camera_get_proj_mat");
    if (!camera) return;
    if (camera->matricesDirty) camera->RebuildMatrices();
    float m[16];
    for (int i = 0; i < 16; ++i) m[i] = camera->proj[i];
    for (int e : {1, 5, 9, 13}) m[e] = -m[e];
    MatrixResult(result, m);
}

// ---- scripts ----

template <void (CCamera::*Set)(const RValue*)>
void F_CameraSetScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args, const char* name) {
    if (CCamera* camera = CameraArg(result, argc, args, 2, name)) (camera->*Set)(&args[1]);
}
void F_CameraSetUpdateScript(RValue& r, CInstance* s, CInstance* o, int argc, RValue* args) {
    F_CameraSetScript<&CCamera::SetUpdateScript>(r, s, o, argc, args, "camera_set_update_script");
}
void F_CameraSetBeginScript(RValue& r, CInstance* s, CInstance* o, int argc, RValue* args) {
    F_CameraSetScript<&CCamera::SetBeginScript>(r, s, o, argc, args, "camera_set_begin_script");
}
void F_CameraSetEndScript(RValue& r, CInstance* s, CInstance* o, int argc, RValue* args) {
    F_CameraSetScript<&CCamera::SetEndScript>(r, s, o, argc, args, "camera_set_end_script");
}

template <RValue CCamera::*Field>
void GetScript(RValue& result, int argc, RValue* args, const char* name) {
    if (CCamera* camera = CameraArg(result, argc, args, 1, name)) RValue_Assign(&result, &(camera->*Field));
}
void F_CameraGetUpdateScript(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    GetScript<&CCamera::updateScript>(r, argc, args, "camera_get_update_script");
}
void F_CameraGetBeginScript(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    GetScript<&CCamera::beginScript>(r, argc, args, "camera_get_begin_script");
}
void F_CameraGetEndScript(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    GetScript<&CCamera::endScript>(r, argc, args, "camera_get_end_script");
}

// ---- view fields ----

// A pair of fields set from arguments 1 and 2; `dirty` when the matrices
// must follow them.
template <float CCamera::*A, float CCamera::*B, bool Dirty>
void SetPair(RValue& result, int argc, RValue* args, const char* name) {
    CCamera* camera = CameraArg(result, argc, args, 3, name);
    if (!camera) return;
    camera->*A = ZZGF(args, 1);
    camera->*B = ZZGF(args, 2);
    if (Dirty) camera->matricesDirty = true;
}
void F_CameraSetViewPos(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    SetPair<&CCamera::viewX, &CCamera::viewY, true>(r, argc, args, "camera_set_view_pos");
}
void F_CameraSetViewSize(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    SetPair<&CCamera::viewWidth, &CCamera::viewHeight, true>(r, argc, args, "camera_set_view_size");
}
void F_CameraSetViewSpeed(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    SetPair<&CCamera::speedX, &CCamera::speedY, false>(r, argc, args, "camera_set_view_speed");
}
void F_CameraSetViewBorder(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    SetPair<&CCamera::borderX, &CCamera::borderY, false>(r, argc, args, "camera_set_view_border");
}

void F_CameraSetViewAngle(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CCamera* camera = CameraArg(result, argc, args, 2, "camera_set_view_angle");
    if (!camera) return;
    camera->angle = ZZGF(args, 1);
    camera->matricesDirty = true;
}

void F_CameraSetViewTarget(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* camera = CameraArg(result, argc, args, 2, "camera_set_view_target")) camera->target = ZZGI32(args, 1);
}

template <float CCamera::*Field>
void GetFloat(RValue& result, int argc, RValue* args, const char* name) {
    if (CCamera* camera = CameraArg(result, argc, args, 1, name)) SetReal(result, camera->*Field);
}
#define KV_CAMERA_GETTER(function, field, name)                                \
    void function(RValue& r, CInstance*, CInstance*, int argc, RValue* args) { \
        GetFloat<&CCamera::field>(r, argc, args, name);                        \
    }
KV_CAMERA_GETTER(F_CameraGetViewX, viewX, "camera_get_view_x")
KV_CAMERA_GETTER(F_CameraGetViewY, viewY, "camera_get_view_y")
KV_CAMERA_GETTER(F_CameraGetViewWidth, viewWidth, "camera_get_view_width")
KV_CAMERA_GETTER(F_CameraGetViewHeight, viewHeight, "camera_get_view_height")
KV_CAMERA_GETTER(F_CameraGetViewSpeedX, speedX, "camera_get_view_speed_x")
KV_CAMERA_GETTER(F_CameraGetViewSpeedY, speedY, "camera_get_view_speed_y")
KV_CAMERA_GETTER(F_CameraGetViewBorderX, borderX, "camera_get_view_border_x")
KV_CAMERA_GETTER(F_CameraGetViewBorderY, borderY, "camera_get_view_border_y")
KV_CAMERA_GETTER(F_CameraGetViewAngle, angle, "camera_get_view_angle")
#undef KV_CAMERA_GETTER

// An instance reference for any target of 0 or more, object indices included.
void F_CameraGetViewTarget(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CCamera* camera = CameraArg(result, argc, args, 1, "camera_get_view_target");
    if (!camera) return;
    if (camera->target < 0) return SetReal(result, camera->target);
    RValue_Release(&result);
    RValue_InitRef(&result, REFTYPE_INSTANCE, camera->target);
}

// ---- views: through the view builtin variables, so both read and write alike ----

template <const char* Name>
void F_ViewGet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const int32_t view = ZZGI32(args, 0);
    RValue value;
    if (BuiltinVar_Get(self, BuiltinVar_Find(Name), view, value)) {
        RValue_Release(&result);
        result = value;
    }
}

template <const char* Name>
void F_ViewSet(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const int32_t view = ZZGI32(args, 0);
    RValue value;
    value.real = ZZGR(args, 1);
    value.flags = 0;
    value.kind = KIND_REAL;
    BuiltinVar_Set(self, BuiltinVar_Find(Name), view, &value);
}

constexpr char kViewCamera[] = "view_camera";
constexpr char kViewVisible[] = "view_visible";
constexpr char kViewXport[] = "view_xport";
constexpr char kViewYport[] = "view_yport";
constexpr char kViewWport[] = "view_wport";
constexpr char kViewHport[] = "view_hport";
constexpr char kViewSurfaceId[] = "view_surface_id";

struct CameraBuiltin {
    const char* name;
    BuiltinFunction function;
    int32_t argCount;
};

// The order fixes the ids.
constexpr CameraBuiltin kBuiltins[] = {
    {"camera_create", F_CameraCreate, 0},
    {"camera_create_view", F_CameraCreateView, 4},
    {"camera_destroy", F_CameraDestroy, 1},
    {"camera_apply", F_CameraApply, 1},
    {"camera_copy_transforms", F_CameraCopyTransforms, 2},
    {"camera_get_active", F_CameraGetActive, 0},
    {"camera_get_default", F_CameraGetDefault, 0},
    {"camera_set_default", F_CameraSetDefault, 1},
    {"camera_set_view_mat", F_CameraSetMatrix<false>, 2},
    {"camera_set_proj_mat", F_CameraSetMatrix<true>, 2},
    {"camera_set_update_script", F_CameraSetUpdateScript, 2},
    {"camera_set_begin_script", F_CameraSetBeginScript, 2},
    {"camera_set_end_script", F_CameraSetEndScript, 2},
    {"camera_set_view_pos", F_CameraSetViewPos, 3},
    {"camera_set_view_size", F_CameraSetViewSize, 3},
    {"camera_set_view_speed", F_CameraSetViewSpeed, 3},
    {"camera_set_view_border", F_CameraSetViewBorder, 3},
    {"camera_set_view_angle", F_CameraSetViewAngle, 2},
    {"camera_set_view_target", F_CameraSetViewTarget, 2},
    {"camera_get_view_mat", F_CameraGetViewMat, 1},
    {"camera_get_proj_mat", F_CameraGetProjMat, 1},
    {"camera_get_update_script", F_CameraGetUpdateScript, 1},
    {"camera_get_begin_script", F_CameraGetBeginScript, 1},
    {"camera_get_end_script", F_CameraGetEndScript, 1},
    {"camera_get_view_x", F_CameraGetViewX, 1},
    {"camera_get_view_y", F_CameraGetViewY, 1},
    {"camera_get_view_width", F_CameraGetViewWidth, 1},
    {"camera_get_view_height", F_CameraGetViewHeight, 1},
    {"camera_get_view_speed_x", F_CameraGetViewSpeedX, 1},
    {"camera_get_view_speed_y", F_CameraGetViewSpeedY, 1},
    {"camera_get_view_border_x", F_CameraGetViewBorderX, 1},
    {"camera_get_view_border_y", F_CameraGetViewBorderY, 1},
    {"camera_get_view_angle", F_CameraGetViewAngle, 1},
    {"camera_get_view_target", F_CameraGetViewTarget, 1},
    {"view_get_camera", F_ViewGet<kViewCamera>, 1},
    {"view_get_visible", F_ViewGet<kViewVisible>, 1},
    {"view_get_xport", F_ViewGet<kViewXport>, 1},
    {"view_get_yport", F_ViewGet<kViewYport>, 1},
    {"view_get_wport", F_ViewGet<kViewWport>, 1},
    {"view_get_hport", F_ViewGet<kViewHport>, 1},
    {"view_get_surface_id", F_ViewGet<kViewSurfaceId>, 1},
    {"view_set_camera", F_ViewSet<kViewCamera>, 2},
    {"view_set_visible", F_ViewSet<kViewVisible>, 2},
    {"view_set_xport", F_ViewSet<kViewXport>, 2},
    {"view_set_yport", F_ViewSet<kViewYport>, 2},
    {"view_set_wport", F_ViewSet<kViewWport>, 2},
    {"view_set_hport", F_ViewSet<kViewHport>, 2},
    {"view_set_surface_id", F_ViewSet<kViewSurfaceId>, 2},
};
static_assert(sizeof kBuiltins / sizeof kBuiltins[0] == 48);

}  // namespace

void CameraFunctions_Register() {
    for (const CameraBuiltin& b : kBuiltins) Function_Add(b.name, b.function, b.argCount, 1);
}
