// The runner's gesture host: the frame's input state, the views, the display's
// dots per inch, the instances under a point and the event performer.
#include "platform/window/window.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/gfx/matrix.h"
#include "runner/input/gesture.h"
#include "runner/input/input_events.h"
#include "runner/input/input_state.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_map.h"
#include "runner/window/view_mapping.h"
#include "runner/world/collision.h"
#include "runner/world/event.h"
#include "runner/world/event_lists.h"
#include "runner/world/instance.h"
#include "runner/world/object.h"
#include "runner/world/perform_event.h"

namespace {

GestureEventDataWriter g_EventDataWriter = nullptr;

void SetEventData(int32_t map) {
    if (g_EventDataWriter) g_EventDataWriter(map);
}

bool Live(const CInstance* instance, uint64_t pass) {
    return !(instance->flags & INSTANCE_FLAGS_NOT_LIVE) && instance->event_stamp <= pass;
}

class RunnerGestureHost final : public GestureHost {
public:
    int32_t HandlerCount() override {
        int32_t count = 0;
        for (int32_t kind = GESTURE_TAP; kind <= GESTURE_ROTATE_END; ++kind)
            for (int32_t subtype : {kind, GESTURE_GLOBAL_OFFSET + kind})
                if (const ObjectEventList* list = Object_EventList(EVENT_GESTURE, subtype)) count += list->count;
        return count;
    }

    void Dpi(float* x, float* y) override {
        *x = *y = 96.0f;
        const int32_t display = PlatformDisplay_OfWindow();
        PlatformDisplay_GetDpi(display < 0 ? 0 : display, x, y);
    }

    bool DeviceHeld(int32_t device) override { return IO_MouseButtonDown(1, device); }
    void DevicePosition(int32_t device, int32_t* x, int32_t* y) override { IO_GetDevicePosition(device, x, y); }

    int32_t ViewAt(float wx, float wy) override { return View_IndexAtWindowPoint(int32_t(wx), int32_t(wy)); }

    void WindowToRoom(int32_t view, float wx, float wy, float* rx, float* ry) override {
        int32_t x = int32_t(wx), y = int32_t(wy);
        if (view >= 0) View_WindowToRoomForView(view, int32_t(wx), int32_t(wy), &x, &y, true);
        else View_WindowToRoom(int32_t(wx), int32_t(wy), &x, &y, true);
        *rx = float(x);
        *ry = float(y);
    }

    void WindowToGui(float wx, float wy, float* gx, float* gy) override {
        *gx = Graphics_WindowToRoomX(wx, wy);
        *gy = Graphics_WindowToRoomY(wx, wy);
    }

    void CollectTargets(int32_t kind, float wx, float wy, GestureTargets* targets, bool unique) override {
        const ObjectEventList* list = Object_EventList(EVENT_GESTURE, kind);
        if (!list || list->count == 0) return;
        const uint64_t pass = Run_EventPassCounter++;
        float roomX, roomY;
        WindowToRoom(-1, wx, wy, &roomX, &roomY);
        for (int32_t i = 0; i < list->count; ++i) {
            const CObject* object = Object_FindByIndex(list->objects[i]);
            if (!object) continue;
            for (const CObjectInstanceNode* node = object->ownInstances.head; node; node = node->next) {
                CInstance* instance = node->instance;
                if (!Live(instance, pass)) continue;
                float x = roomX, y = roomY;
                if (instance->flags & kInstanceGuiSpace) MouseGui(&x, &y);
                else if (instance->flags & kInstanceViewSpace) ViewSpace(roomX, roomY, &x, &y);
                if (Instance_MaskContainsPoint(instance, x, y)) targets->Add(instance->id, unique);
            }
        }
    }

    int32_t MakeMap(const GestureMapPair* pairs, int32_t count, uint32_t* serial) override {
        DsMapPair copy[32];
        if (count > 32) count = 32;
        for (int32_t i = 0; i < count; ++i) copy[i] = DsMapPair{pairs[i].key, pairs[i].value, nullptr};
        const int32_t id = CreateDsMap(count, copy);
        DsMutexScope lock;
        const CDS_Map* map = DsMap_Get(id);
        *serial = map ? map->serial : 0;
        return id;
    }

    // A map a script destroyed already, or a new one under its id, is left alone.
    void FreeMap(int32_t id, uint32_t serial) override {
        DsMutexScope lock;
        const CDS_Map* map = DsMap_Get(id);
        if (map && map->serial == serial) DestroyDsMap(id, true);
    }

    void Dispatch(int32_t kind, int32_t map, const GestureTargets& targets) override {
        SetEventData(map);
        const uint64_t pass = Run_EventPassCounter++;
        for (int32_t i = 0; i < targets.count; ++i) {
            CInstance* instance = Instance_FindById(targets.ids[i]);
            if (!instance || !Live(instance, pass) || !instance->object) continue;
            if (!instance->object->HasEvent(EVENT_GESTURE, kind)) continue;
            PerformEventProtected(instance, instance, EVENT_GESTURE, kind);
        }
        const int32_t global = GESTURE_GLOBAL_OFFSET + kind;
        if (const ObjectEventList* list = Object_EventList(EVENT_GESTURE, global)) {
            for (int32_t i = 0; i < list->count; ++i) {
                const CObject* object = Object_FindByIndex(list->objects[i]);
                if (!object) continue;
                const CObjectInstanceNode* node = object->ownInstances.head;
                while (node) {
                    CInstance* instance = node->instance;
                    node = node->next;
                    if (Live(instance, pass)) PerformEventProtected(instance, instance, EVENT_GESTURE, global);
                }
            }
        }
        SetEventData(-1);
    }

private:
    // GUI-space instances test the mouse (device 0), as for the mouse events.
    static void MouseGui(float* x, float* y) {
        int32_t wx, wy;
        IO_GetDevicePosition(0, &wx, &wy);
        *x = Graphics_WindowToRoomX(float(wx), float(wy));
        *y = Graphics_WindowToRoomY(float(wx), float(wy));
    }

    // The gesture's room point less the position of the view under the mouse;
    // without such a view, the mouse through all views.
    static void ViewSpace(float roomX, float roomY, float* x, float* y) {
        int32_t wx, wy, rx = 0, ry = 0;
        IO_GetDevicePosition(0, &wx, &wy);
        const int32_t slot = View_AtWindowPoint(wx, wy, &rx, &ry, true);
        const ViewSlot* view = slot >= 0 ? View_GetSlot(slot) : nullptr;
        if (view && view->inUse) {
            *x = roomX - view->viewX;
            *y = roomY - view->viewY;
            return;
        }
        View_WindowToRoom(wx, wy, &rx, &ry, true);
        *x = float(rx);
        *y = float(ry);
    }
};

RunnerGestureHost g_RunnerHost;

}  // namespace

GestureHost* Gesture_RunnerHost() {
    KV_ASSERT(Thread_IsMain());
    return &g_RunnerHost;
}

void Gesture_SetEventDataWriter(GestureEventDataWriter writer) {
    KV_ASSERT(Thread_IsMain());
    g_EventDataWriter = writer;
}
