#include "runner/particle/effect_layers.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/base/console.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/args.h"
#include "runner/code/error.h"
#include "runner/code/methods.h"
#include "runner/core/gc.h"
#include "runner/core/value_helpers.h"
#include "runner/draw/draw.h"
#include "runner/draw/draw_state.h"
#include "runner/draw/surface_draw.h"
#include "runner/gfx/batch.h"
#include "runner/gfx/camera.h"
#include "runner/gfx/device.h"
#include "runner/gfx/matrix.h"
#include "runner/gfx/readback.h"
#include "runner/gfx/render_state.h"
#include "runner/gfx/shader.h"
#include "runner/gfx/surface.h"
#include "runner/gfx/texture.h"
#include "runner/gfx/texture_page.h"
#include "runner/particle/effect_instance.h"
#include "runner/particle/effect_kinds.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/sprite/sprite.h"
#include "runner/world/event.h"
#include "runner/world/instance.h"
#include "runner/world/object_table.h"

namespace {

// Render-state numbers and blend factors, as the render-state manager holds them.
enum : int32_t {
    kRS_ZTest = 1, kRS_ZWrite = 4, kRS_SrcBlend = 6, kRS_DestBlend = 7, kRS_CullMode = 8, kRS_BlendEnable = 12,
    kRS_ColourWrite = 24, kRS_SepAlpha = 33, kRS_SrcBlendAlpha = 34, kRS_DestBlendAlpha = 35,
};
enum : uint32_t { kBlendOne = 2, kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6, kBlendInvDestAlpha = 8 };
enum : int32_t { kSS_MagFilter = 0, kSS_MinFilter = 1, kSS_AddressU = 2, kSS_AddressV = 3 };
constexpr uint32_t kSurfaceRgba8 = 6;

struct TempSurface {
    int32_t width = 0, height = 0;
    int32_t surface = -1;
    int32_t releasedAt = -1;
    bool inUse = false;
};

struct Manager {
    CInstance* internal = nullptr;
    int32_t frame = 0;
    std::vector<TempSurface> pool;
    int64_t created = 0;
    bool initialised = false;
    bool (*scissor)(int32_t rect[4]) = nullptr;
};
Manager g_fx;

bool StartsWithFxPrefix(const char* name) {
    return name && (std::strncmp(name, "effect_", 7) == 0 || std::strncmp(name, "filter_", 7) == 0);
}

// The n-th layer of an effect layer id: first the one layerById finds, then
// the other layers of the room's list with that id (a file may repeat one).
// Looked up afresh for each n, so hooks that change the room are seen.
CLayer* EffectLayer(CRoom* room, int32_t id, int32_t n) {
    CLayer* found = LayerManager_GetLayerById(room, id);
    if (n == 0 || !found) return found;
    for (int32_t m = 0; CLayer* l = LayerManager_GetLayerWithId(room, id, m); ++m)
        if (l != found && --n == 0) return l;
    return nullptr;
}

void AddEffectLayer(CRoom* room, int32_t id) {
    for (int32_t e : room->effectLayerIds)
        if (e == id) return;
    room->effectLayerIds.push_back(id);
}

void SetFx(CLayer* layer, EffectInstance* fx) {
    RValue v;
    RValue_InitObject(&v, fx);
    layer->SetFilterEffect(&v);
}

RValue* MethodOf(ZZObjectBase* host, const char* name) {
    if (!host || !host->HasVar(name)) return nullptr;
    RValue* v = host->FindVarByName(name);
    return RValue_GetKind(v) == KIND_OBJECT && ZZObjectBase::IsMethod(v->obj) ? v : nullptr;
}

bool InMainDrawPass() { return g_ErrorContext.eventType == EVENT_DRAW && g_ErrorContext.eventSubtype == 0; }

void SizeOfTarget(int32_t* w, int32_t* h) {
    const int32_t t = Surface_GetTarget();
    if (t >= 0 && Surface_Exists(t)) {
        *w = Surface_GetWidth(t);
        *h = Surface_GetHeight(t);
    } else {
        *w = Display_BackBufferWidth();
        *h = Display_BackBufferHeight();
    }
}

void UnflipProjection(float m[16]) {
    for (int e : {1, 5, 9, 13}) m[e] = -m[e];
}

void SetIdentityMatrices() {
    float identity[16];
    Matrix_Identity(identity);
    for (int32_t m : {kMatrixWorld, kMatrixView, kMatrixProjection}) Graphics_SetMatrix(m, identity);
}

void SetF(int32_t handle, int32_t components, float a, float b = 0) {
    if (handle < 0) return;
    const float v[4] = {a, b, 0, 0};
    Shader_SetUniformF(handle, components, v);
}

// A float parameter ramping from 0 to 1 every period / |v| seconds.
float TimeModulated(float v, float period, double seconds) {
    if (!(period > 0) || v == 0) return v;
    const double span = period / std::fabs(double(v));
    const double r = std::fmod(seconds, span) / span;
    return float(v > 0 ? r : -r);
}

void BindSampler(FilterHost* h, size_t j, const EffectParamInfo& p, const RValue* value) {
    const int32_t index = int32_t(ZZGRefIndex(value, 0, REFTYPE_SPRITE, false));
    CSprite* sprite = Sprite_Get(index);
    if (!sprite) return;
    // Vector and skeletal sprites have no frame texture to sample.
    if (sprite->kind != SPRITE_KIND_BITMAP) return;
    const int32_t stage = h->paramHandles[j];
    if (stage >= 0) {
        const int64_t tpe = sprite->GetFrameTPE(0);
        GR_Texture* texture = nullptr;
        if (tpe >= 0) {
            const int32_t id = sprite->textures ? sprite->textures[0] : Texture_IdFromValue(double(tpe));
            if (id >= 0 && Texture_EnsureLoaded(id, false, false, false, true))
                if (TexturePage* page = Texture_Get(id)) texture = page->texture;
        }
        Graphics_Flush();
        Graphics_SetTexture(stage, texture);
        g_RenderStateManager.SetSamplerState(stage, kSS_AddressU, p.repeat ? 0 : 1);
        g_RenderStateManager.SetSamplerState(stage, kSS_AddressV, p.repeat ? 0 : 1);
        g_RenderStateManager.SetSamplerState(stage, kSS_MagFilter, p.filter ? 1 : 0);
        g_RenderStateManager.SetSamplerState(stage, kSS_MinFilter, p.filter ? 1 : 0);
    }
    const float w = float(sprite->width), hgt = float(sprite->height);
    SetF(h->dimensionHandles[j], 2, w, hgt);
    SetF(h->texelHandles[j], 2, w < 1 ? 0 : 1 / w, hgt < 1 ? 0 : 1 / hgt);
}

void SendParameters(FilterHost* h, double seconds) {
    if (!h->kind || !h->paramHandles) return;
    std::vector<float> floats;
    std::vector<int32_t> ints;
    for (size_t j = 0; j < h->kind->params.size(); ++j) {
        const EffectParamInfo& p = h->kind->params[j];
        if (!p.hasName || !h->HasVar(p.name.c_str())) continue;
        RValue* v = h->FindVarByName(p.name.c_str());
        const int32_t handle = h->paramHandles[j];
        if (RValue_GetKind(v) == KIND_ARRAY) {
            const int32_t n = RValue_ArrayLength(v);
            if (p.type == EFFECT_PARAM_FLOAT) {
                floats.resize(size_t(n));
                for (int32_t i = 0; i < n; ++i)
                    floats[size_t(i)] =
                        TimeModulated(float(ZZGR(RValue_ArrayElementPtr(v, i), 0)), p.timePeriod, seconds);
                if (handle >= 0) Shader_SetUniformFArray(handle, n, floats.data());
            } else if (p.type == EFFECT_PARAM_INT || p.type == EFFECT_PARAM_BOOL) {
                ints.resize(size_t(n));
                for (int32_t i = 0; i < n; ++i) ints[size_t(i)] = ZZGI32(RValue_ArrayElementPtr(v, i), 0);
                if (handle >= 0) Shader_SetUniformIArray(handle, n, ints.data());
            }
            continue;
        }
        switch (p.type) {
        case EFFECT_PARAM_FLOAT: {
            const float f = TimeModulated(float(ZZGR(v, 0)), p.timePeriod, seconds);
            if (handle >= 0) {
                const float four[4] = {f, 0, 0, 0};
                Shader_SetUniformF(handle, 1, four);
            }
            break;
        }
        case EFFECT_PARAM_INT:
        case EFFECT_PARAM_BOOL: {
            const int32_t four[4] = {ZZGI32(v, 0), 0, 0, 0};
            if (handle >= 0) Shader_SetUniformI(handle, 1, four);
            break;
        }
        case EFFECT_PARAM_SAMPLER: BindSampler(h, j, p, v); break;
        default: break;
        }
    }
}

}  // namespace

// ---- the manager -----------------------------------------------------------------------

ZZObjectBase* EffectsManager_InternalInstance() {
    KV_ASSERT(Thread_IsMain());
    return Object_FromInstance(g_fx.internal);
}

void EffectsManager_Init() {
    KV_ASSERT(Thread_IsMain());
    if (g_fx.initialised) return;
    if (g_fx.internal) ObjectContainer_Remove(Object_FromInstance(g_fx.internal));
    g_fx.internal = new CInstance(0.0f, 0.0f, 0, g_LastInternalObjectIndex, false);
    ObjectContainer_Add(Object_FromInstance(g_fx.internal));
    for (int32_t n = 0; n < Room_Number(); ++n) {
        CRoom* room = Room_Find(n);
        if (!room) continue;
        for (CLayer* layer = room->layers.first; layer; layer = layer->next) {
            if (!layer->effectInfo && !StartsWithFxPrefix(layer->name)) continue;
            if (!layer->effectInfo) EffectsManager_FindOrAddKind((std::string("_") + layer->name).c_str());
            EffectsManager_SetupLayer(room, layer);
        }
    }
    g_fx.initialised = true;
}

void EffectsManager_SetupLayer(CRoom* room, CLayer* layer) {
    KV_ASSERT(Thread_IsMain());
    if (!room || !layer) return;
    if (const LayerEffectInfo* info = layer->effectInfo) {
        EffectInstance* fx = EffectsManager_CreateInstance(info->effectType);
        if (!fx) return;
        SetFx(layer, fx);
        AddEffectLayer(room, layer->id);
        for (int32_t i = 0; i < info->paramCount; ++i) {
            const LayerEffectParam& p = info->params[i];
            EffectInstance_SetParamRaw(fx, p.name, p.type, p.count, p.values);
        }
        if (ZZObjectBase* host = fx->Host()) host->AddIntByName(kSingleLayerVar, info->affectsSingleLayer ? 1 : 0);
        return;
    }
    if (!StartsWithFxPrefix(layer->name) || RValue_GetKind(&layer->effect) != KIND_UNDEFINED) return;
    EffectInstance* fx = EffectsManager_CreateInstance((std::string("_") + layer->name).c_str());
    if (!fx) return;
    SetFx(layer, fx);
    AddEffectLayer(room, layer->id);
    if (ZZObjectBase* host = fx->Host()) host->AddIntByName(kSingleLayerVar, 0);
}

void EffectsManager_Shutdown() {
    KV_ASSERT(Thread_IsMain());
    RValue undefined;
    undefined.i64 = 0;
    undefined.flags = 0;
    undefined.kind = KIND_UNDEFINED;
    auto clear = [&](CRoom* room) {
        if (!room) return;
        for (int32_t id : room->effectLayerIds)
            for (int32_t n = 0; CLayer* layer = EffectLayer(room, id, n); ++n) layer->SetFilterEffect(&undefined);
        room->effectLayerIds.clear();
    };
    for (int32_t n = 0; n < Room_Number(); ++n) {
        clear(Room_Find(n));
        clear(Room_GetLive(n, false));
    }
    if (g_fx.internal) ObjectContainer_Remove(Object_FromInstance(g_fx.internal));
    g_fx.internal = nullptr;
    for (const TempSurface& s : g_fx.pool)
        if (Surface_Exists(s.surface)) Surface_Free(s.surface, false);
    g_fx.pool.clear();
    g_fx.initialised = false;
}

bool EffectsManager_Initialised() {
    KV_ASSERT(Thread_IsMain());
    return g_fx.initialised;
}
int32_t EffectsManager_FrameCounter() {
    KV_ASSERT(Thread_IsMain());
    return g_fx.frame;
}

void EffectsManager_Step(CRoom* room) {
    KV_ASSERT(Thread_IsMain());
    if (!room) room = Room_Current();
    if (!room) return;
    // A step method may change the list: walk a copy of the ids.
    const std::vector<int32_t> ids = room->effectLayerIds;
    for (int32_t id : ids)
        for (int32_t n = 0; CLayer* layer = EffectLayer(room, id, n); ++n) {
            layer->fxEnabled = layer->fxEnabledRequested;
            if (!layer->visible || !layer->fxEnabled) continue;
            EffectInstance* fx = EffectsManager_AsFx(&layer->effect);
            if (!fx || fx->lastStepFrame == g_fx.frame) continue;
            fx->lastStepFrame = g_fx.frame;
            if (ZZObjectBase* host = fx->Host()) EffectsManager_CallHook(host, "step", 0, nullptr);
        }
    for (size_t i = 0; i < g_fx.pool.size();) {
        TempSurface& s = g_fx.pool[i];
        const bool idle = !s.inUse && g_fx.frame - s.releasedAt > 1;
        if (idle || !Surface_Exists(s.surface)) {
            if (Surface_Exists(s.surface)) Surface_Free(s.surface, false);
            g_fx.pool[i] = g_fx.pool.back();
            g_fx.pool.pop_back();
            continue;
        }
        ++i;
    }
    ++g_fx.frame;
}

void EffectsManager_CallRoomHook(const char* name, CRoom* room, bool visibleOnly) {
    KV_ASSERT(Thread_IsMain());
    if (!room) room = Room_Current();
    if (!room) return;
    const std::vector<int32_t> ids = room->effectLayerIds;
    for (int32_t id : ids)
        for (int32_t n = 0; CLayer* layer = EffectLayer(room, id, n); ++n) {
            if (visibleOnly && !layer->visible) continue;
            EffectInstance* fx = EffectsManager_AsFx(&layer->effect);
            if (fx && fx->Host()) EffectsManager_CallHook(fx->Host(), name, 0, nullptr);
        }
}

void EffectsManager_CallHook(ZZObjectBase* host, const char* name, int32_t argc, RValue* args) {
    KV_ASSERT(Thread_IsMain());
    RValue* method = MethodOf(host, name);
    if (!method) return;
    RValue result;
    RValue_InitUnset(&result);
    Method_CallBoundSelf(host, &result, method, argc, args);
    RValue_Release(&result);
}

void EffectsManager_LayerHook(CLayer* layer, bool begin, int32_t subtype) {
    KV_ASSERT(Thread_IsMain());
    if (!layer || !layer->fxEnabled || RValue_GetKind(&layer->effect) == KIND_UNDEFINED) return;
    ZZObjectBase* host = EffectsManager_GetEffectHost(&layer->effect);
    if (!host) return;
    const ErrorContext saved = g_ErrorContext;
    g_ErrorContext.eventType = EVENT_DRAW;
    g_ErrorContext.eventSubtype = subtype;
    g_ErrorContext.objectIndex = layer->id;
    RValue arg;
    RValue_InitInt32(&arg, layer->id);
    EffectsManager_CallHook(host, begin ? "layer_begin" : "layer_end", 1, &arg);
    g_ErrorContext.eventType = saved.eventType;
    g_ErrorContext.eventSubtype = saved.eventSubtype;
    g_ErrorContext.objectIndex = saved.objectIndex;
}

void EffectsManager_SetScissorSource(bool (*source)(int32_t rect[4])) {
    KV_ASSERT(Thread_IsMain());
    g_fx.scissor = source;
}

// ---- the pool --------------------------------------------------------------------------

int32_t TempSurfacePool_Acquire(int32_t width, int32_t height) {
    KV_ASSERT(Thread_IsMain());
    for (TempSurface& s : g_fx.pool) {
        if (!s.inUse && s.width == width && s.height == height && Surface_Exists(s.surface)) {
            s.inUse = true;
            return s.surface;
        }
    }
    TempSurface s;
    s.width = width;
    s.height = height;
    s.surface = width > 0 && height > 0 ? Surface_Create(width, height, -1, kSurfaceRgba8) : -1;
    if (s.surface < 0) return -1;
    s.inUse = true;
    ++g_fx.created;
    g_fx.pool.push_back(s);
    return s.surface;
}

void TempSurfacePool_Release(int32_t surfaceId) {
    KV_ASSERT(Thread_IsMain());
    for (TempSurface& s : g_fx.pool) {
        if (s.surface != surfaceId) continue;
        if (s.inUse) {
            s.inUse = false;
            s.releasedAt = g_fx.frame;
        } else {
            SystemConsole.Output("Warning: temporary surface %d released while not in use\n", surfaceId);
        }
    }
}

int32_t TempSurfacePool_Count() {
    KV_ASSERT(Thread_IsMain());
    return int32_t(g_fx.pool.size());
}
int64_t TempSurfacePool_Created() {
    KV_ASSERT(Thread_IsMain());
    return g_fx.created;
}

// ---- the filter pass -------------------------------------------------------------------

void FilterHost_LayerBegin(FilterHost* h, int32_t) {
    KV_ASSERT(Thread_IsMain());
    if (!InMainDrawPass() || !h) return;
    RValue* single = h->HasVar(kSingleLayerVar) ? h->FindVarByName(kSingleLayerVar) : nullptr;
    if (!single || !ZZGB(single, 0)) return;
    int32_t w, hgt;
    SizeOfTarget(&w, &hgt);
    const int32_t surface = TempSurfacePool_Acquire(w, hgt);
    // No surface of that size can be made (no back buffer yet): the layer draws unfiltered.
    if (surface < 0 || !Surface_Exists(surface)) {
        return;
    }
    h->singleLayerSurface = surface;
    Graphics_GetMatrix(kMatrixWorld, h->savedWorld);
    Graphics_GetMatrix(kMatrixView, h->savedView);
    Graphics_GetMatrix(kMatrixProjection, h->savedProjection);
    UnflipProjection(h->savedProjection);
    Surface_SetTarget(0, h->singleLayerSurface, -1);
    Draw_ClearAlpha(0, 0);
    Graphics_SetMatrix(kMatrixWorld, h->savedWorld);
    if (CCamera* camera = g_CameraManager.GetActiveCamera()) {
        camera->SetViewMatrix(h->savedView);
        camera->SetProjMatrix(h->savedProjection);
        camera->ApplyMatrices();
    }
    g_RenderStateManager.SaveStates();
    RenderStateManager& rs = g_RenderStateManager;
    if (!rs.GetRenderState(kRS_SepAlpha) && rs.GetRenderState(kRS_SrcBlend) == kBlendSrcAlpha &&
        rs.GetRenderState(kRS_DestBlend) == kBlendInvSrcAlpha) {
        // Alpha accumulates as coverage, so the surface holds premultiplied colour.
        rs.SetRenderState(kRS_SepAlpha, 1);
        rs.SetRenderState(kRS_SrcBlendAlpha, kBlendInvDestAlpha);
        rs.SetRenderState(kRS_DestBlendAlpha, kBlendOne);
    }
}

void FilterHost_LayerEnd(FilterHost* h, int32_t) {
    KV_ASSERT(Thread_IsMain());
    if (!InMainDrawPass() || !h) return;
    const int32_t t = Surface_GetTarget();
    if (t < 0 || !Surface_Exists(t)) return;
    const bool single = h->singleLayerSurface >= 0 && h->singleLayerSurface == t;
    int32_t target = t;
    int32_t s = -1;
    if (single) {
        g_RenderStateManager.RestoreStates(false);
        Surface_ResetTarget();
        Graphics_SetMatrix(kMatrixWorld, h->savedWorld);
        if (CCamera* camera = g_CameraManager.GetDefaultCamera()) {
            camera->SetViewMatrix(h->savedView);
            camera->SetProjMatrix(h->savedProjection);
            camera->ApplyMatrices();
        }
    }
    const int32_t w = Surface_GetWidth(t), hgt = Surface_GetHeight(t);
    if (!single) s = TempSurfacePool_Acquire(w, hgt);
    CShader* savedShader = Shader_Pending();
    g_RenderStateManager.SaveStates();
    float world[16], view[16], projection[16];
    Graphics_GetMatrix(kMatrixWorld, world);
    Graphics_GetMatrix(kMatrixView, view);
    Graphics_GetMatrix(kMatrixProjection, projection);
    const float depth = Draw_Depth();
    float camX = 0, camY = 0;
    if (CCamera* camera = g_CameraManager.GetActiveCamera()) {
        camX = camera->GetViewX();
        camY = camera->GetViewY();
    }
    if (!single) Surface_SetTarget(0, s, -1);
    Shader_SetPending(h->shader);
    Shader_ApplyPending();
    RenderStateManager& rs = g_RenderStateManager;
    rs.SetRenderState(kRS_ZTest, 0);
    rs.SetRenderState(kRS_ZWrite, 0);
    rs.SetRenderState(kRS_BlendEnable, 0);
    rs.SetRenderState(kRS_ColourWrite, 0xF);
    rs.SetRenderState(kRS_CullMode, 0);  // no culling
    SetIdentityMatrices();
    const double seconds = double(h->elapsed) / 1000000.0;
    SetF(h->uniforms[FILTER_UNIFORM_VTIME], 1, float(seconds));
    SetF(h->uniforms[FILTER_UNIFORM_PTIME], 1, float(seconds));
    SetF(h->uniforms[FILTER_UNIFORM_SURFACE_DIMENSIONS], 2, float(w), float(hgt));
    SetF(h->uniforms[FILTER_UNIFORM_SURFACE_TEXEL_SIZE], 2, w < 1 ? 0 : 1.0f / float(w), hgt < 1 ? 0 : 1.0f / float(hgt));
    SetF(h->uniforms[FILTER_UNIFORM_CAM_OFFSET], 2, camX, camY);
    SetF(h->uniforms[FILTER_UNIFORM_PREMULTIPLY_ALPHA], 1, single ? 1.0f : 0.0f);
    SendParameters(h, seconds);
    if (single) {
        rs.SetRenderState(kRS_BlendEnable, 1);
        rs.SetRenderState(kRS_SepAlpha, 0);
        rs.SetRenderState(kRS_SrcBlend, kBlendOne);
        rs.SetRenderState(kRS_DestBlend, kBlendInvSrcAlpha);
    }
    Draw_SetDepth(0);
    int32_t scissor[4], savedScissor[4];
    GR_D3D_GetScissor(&savedScissor[0], &savedScissor[1], &savedScissor[2], &savedScissor[3]);
    const bool scissored = g_fx.scissor && g_fx.scissor(scissor);
    if (scissored) GR_D3D_SetScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    Surface_DrawExt(t, -1, 1, 2.0f / float(w), -2.0f / float(hgt), 0, 0xFFFFFF, 1);
    Graphics_Flush();
    if (single) {
        TempSurfacePool_Release(t);
        h->singleLayerSurface = -1;
    } else {
        Surface_ResetTarget();
        int32_t vp[4];
        GR_D3D_GetViewport(&vp[0], &vp[1], &vp[2], &vp[3]);
        GR_D3D_SetViewport(0, 0, w, hgt);
        // A new viewport brings its own scissor: outside the view the pooled
        // surface holds nothing of the target, so the copy stays inside too.
        if (scissored) GR_D3D_SetScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
        SetIdentityMatrices();
        Shader_SetPending(nullptr);
        Shader_ApplyPending();
        Surface_DrawExt(s, -1, 1, 2.0f / float(w), -2.0f / float(hgt), 0, 0xFFFFFF, 1);
        Graphics_Flush();
        TempSurfacePool_Release(s);
        GR_D3D_SetViewport(vp[0], vp[1], vp[2], vp[3]);
    }
    if (scissored) GR_D3D_SetScissor(savedScissor[0], savedScissor[1], savedScissor[2], savedScissor[3]);
    (void)target;
    g_RenderStateManager.RestoreStates(false);
    Shader_SetPending(savedShader);
    Shader_ApplyPending();
    Draw_SetDepth(depth);
    Graphics_SetMatrix(kMatrixWorld, world);
    Graphics_SetMatrix(kMatrixView, view);
    Graphics_SetMatrix(kMatrixProjection, projection);
}
