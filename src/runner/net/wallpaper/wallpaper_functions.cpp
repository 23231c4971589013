#include "runner/net/wallpaper/wallpaper_functions.h"

#include <cstring>
#include <optional>

#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/code/builtins.h"
#include "runner/code/js_object.h"
#include "runner/core/array.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/gc.h"
#include "runner/core/gc_root_proxy.h"
#include "runner/core/object.h"
#include "runner/core/object_kinds.h"
#include "runner/core/refstring.h"
#include "runner/core/value_convert.h"
#include "runner/core/value_helpers.h"
#include "runner/data/command_line.h"
#include "runner/io/json.h"
#include "runner/net/wallpaper/wallpaper_link.h"
#include "runner/window/window.h"
#include "runner/world/event.h"
#include "runner/world/perform_event.h"

namespace {

std::optional<std::string> g_definitionPacket;
std::optional<std::string> g_defaultsText;
std::optional<std::string> g_subscriptionsPacket;
// The settings struct and the data struct (the "value" of the config and the
// subscription-data holders); unset until their builtins run.
RValue g_config{{0.0}, 0, KIND_UNSET};
RValue g_subscriptionData{{0.0}, 0, KIND_UNSET};
NetworkManager* g_link = nullptr;

// Keeps the two structs alive for the collector once either is set.
GCRootProxy* g_proxy = nullptr;

void MarkHeld(GCRootProxy* proxy) {
    GC_MarkValue(&g_config, proxy);
    GC_MarkValue(&g_subscriptionData, proxy);
}

void Hold(RValue* slot, const RValue* value) {
    GCRootProxy* proxy = GCRootProxy_Ensure(&g_proxy, MarkHeld);
    RValue_Assign(slot, value);
    if (RValue_GetKind(value) == KIND_OBJECT && value->obj) GC_WriteBarrier(proxy, value->obj);
}

bool IsSet(const RValue* v) { return RValue_GetKind(v) != KIND_UNSET; }

ZZObjectBase* NewStruct() {
    ZZObjectBase* object = Struct_AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT);
    Struct_InitObjectPrototype(object);
    return object;
}

// The object's own variable of that name when it is set.
const RValue* Member(const ZZObjectBase* object, const char* name) {
    const RValue* cell = object->FindVarByName(name);
    return cell && IsSet(cell) ? cell : nullptr;
}

const char* StringOf(const RValue* v) {
    return v && RValue_GetKind(v) == KIND_STRING ? RValue_StringText(v) : nullptr;
}

bool BuildDefaults(const ArrayRecord* entries, ZZObjectBase* into, int32_t depth) {
    // A section that holds itself, or sections nested past any real use,
    // would otherwise go on until the stack runs out.
    if (depth > kValueMaxNesting) {
        Error_Raise("Error in LiveWallpaper config definition. Sections nest deeper than %d levels.", kValueMaxNesting);
        return false;
    }
    for (int32_t i = 0; i < entries->length; ++i) {
        const RValue* member = &entries->elements[i];
        if (RValue_GetKind(member) != KIND_OBJECT || !member->obj) {
            Error_Raise("Error in LiveWallpaper config definition. Array members should be objects.");
            return false;
        }
        const ZZObjectBase* entry = member->obj;
        const char* type = StringOf(Member(entry, "type"));
        const char* name = StringOf(Member(entry, "name"));
        const RValue* value = Member(entry, "value");
        const RValue* children = Member(entry, "children");
        // Nameless entries have nowhere to go in the struct.
        if (!name) continue;
        if (type && std::strcmp(type, "section") == 0 && children) {
            if (RValue_GetKind(children) != KIND_ARRAY) {
                Error_Raise("Error in LiveWallpaper config definition. Expected array in children property in section.");
                return false;
            }
            // Stored first, so the collector finds it through `into` while it fills.
            ZZObjectBase* section = NewStruct();
            into->AddObjectByName(name, section);
            if (!BuildDefaults(children->arr, section, depth + 1)) return false;
            continue;
        }
        if (!value) continue;
        switch (RValue_GetKind(value)) {
            case KIND_REAL:
            case KIND_STRING:
            case KIND_INT32:
            case KIND_INT64: into->AddRValueByName(name, value); break;
            case KIND_BOOL: into->AddRealByName(name, RValue_ToBool(value) ? 1.0 : 0.0); break;
            default:
                Error_Raise("Error in LiveWallpaper config definition. Unsupported value of property '%s' of kind '%i'.",
                            name, int(RValue_GetKind(value)));
                return false;
        }
    }
    return true;
}

void Send(const std::string& text) {
    if (g_RunSettings.wallpaper && g_link) g_link->Send(text.data(), int32_t(text.size()));
}

// The JSON of {"type": "config", "value": the settings}, as json_stringify
// prints that struct.
void SendConfig() {
    if (!IsSet(&g_config)) return;
    Send("{\"type\":\"config\",\"value\":" + Json_Stringify(&g_config, false) + "}");
}

// A received settings or data struct replaces the held one whole.
void Apply(RValue* held, const RValue* value, int32_t event) {
    if (!IsSet(held)) return;
    if (!value || RValue_GetKind(value) != KIND_OBJECT || !value->obj) {
        Error_Raise("Error in LiveWallpaper config update. Expected object as argument.");
        return;
    }
    Hold(held, value);
    PerformEventAll(EVENT_OTHER, event);
}

void ResetConfig() {
    // Before any definition there are no defaults to go back to.
    if (!g_defaultsText) return;
    RValue defaults;
    if (!Json_ParseText(&defaults, g_defaultsText->c_str())) {
        Error_Raise("JSON parse error of LiveWallpaper config update.");
        return;
    }
    RValueReleaser release{&defaults};
    Apply(&g_config, &defaults, kWallpaperEventConfig);
    SendConfig();
}

void F_WallpaperSetConfig(RValue&, CInstance*, CInstance*, int, RValue* args) {
    KV_ASSERT(Thread_IsMain());
    const RValue* definition = &args[0];
    if (RValue_GetKind(definition) != KIND_ARRAY || !definition->arr) {
        Error_Raise("Error in LiveWallpaper config definition. Expected array.");
        return;
    }
    RValue defaults;
    RValue_InitObject(&defaults, NewStruct());
    RValueReleaser release{&defaults};
    if (!Wallpaper_BuildDefaults(definition, defaults.obj)) {
        Error_Raise("Error parsing LiveWallpaper initial config.");
        return;
    }
    g_definitionPacket = "{\"type\":\"config_definition\",\"value\":" + Json_Stringify(definition, false) + "}";
    g_defaultsText = Json_Stringify(&defaults, false);
    Hold(&g_config, &defaults);
    PerformEventAll(EVENT_OTHER, kWallpaperEventConfig);
    if (!g_RunSettings.wallpaper) return;
    Send(*g_definitionPacket);
    SendConfig();
}

void F_WallpaperSetSubscriptions(RValue&, CInstance*, CInstance*, int, RValue* args) {
    KV_ASSERT(Thread_IsMain());
    if (!g_RunSettings.wallpaper) return;
    const RValue* names = &args[0];
    if (RValue_GetKind(names) != KIND_ARRAY || !names->arr) {
        Error_Raise("Error in LiveWallpaper subscriptions definition. Expected array.");
        return;
    }
    bool desktopMouse = false;
    for (int32_t i = 0; i < names->arr->length; ++i) {
        const char* name = StringOf(&names->arr->elements[i]);
        if (!name) {
            Error_Raise("Error in LiveWallpaper subscriptions definition. Array members should be strings.");
            return;
        }
        if (std::strcmp(name, "desktop_mouse") == 0) desktopMouse = true;
    }
    Window_SetMouseHook(desktopMouse);
    g_subscriptionsPacket = "{\"type\":\"subscriptions\",\"value\":{\"subscriber\":\"win_runner\",\"subscriptions\":" +
                            Json_Stringify(names, false) + "}}";
    RValue data;
    RValue_InitObject(&data, NewStruct());
    Hold(&g_subscriptionData, &data);
    Send(*g_subscriptionsPacket);
}

bool GetConfig(CInstance*, int32_t, RValue& result) {
    if (!IsSet(&g_config)) return false;
    RValue_Copy(&result, &g_config);
    return true;
}

bool GetSubscriptionData(CInstance*, int32_t, RValue& result) {
    if (!IsSet(&g_subscriptionData)) return false;
    RValue_Copy(&result, &g_subscriptionData);
    return true;
}

}  // namespace

bool Wallpaper_BuildDefaults(const RValue* definition, ZZObjectBase* into) {
    KV_ASSERT(Thread_IsMain());
    if (RValue_GetKind(definition) != KIND_ARRAY || !definition->arr) {
        Error_Raise("Error in LiveWallpaper config definition. Expected array.");
        return false;
    }
    return BuildDefaults(definition->arr, into, 1);
}

void Wallpaper_HandlePacket(const std::string& text) {
    KV_ASSERT(Thread_IsMain());
    RValue packet;
    // A zero byte cannot stand in JSON text, and the parser would stop at it.
    if (text.find('\0') != std::string::npos || !Json_ParseText(&packet, text.c_str())) {
        Error_Raise("JSON parse error of packet.");
        return;
    }
    RValueReleaser release{&packet};
    if (RValue_GetKind(&packet) != KIND_OBJECT || !packet.obj) {
        Error_Raise("Unsupported structure of packet.");
        return;
    }
    const char* type = StringOf(Member(packet.obj, "type"));
    const RValue* value = Member(packet.obj, "value");
    if (!type) return;
    if (std::strcmp(type, "config_update") == 0) {
        Apply(&g_config, value, kWallpaperEventConfig);
    } else if (std::strcmp(type, "config_reset") == 0) {
        ResetConfig();
    } else if (std::strcmp(type, "connected") == 0) {
        if (value && RValue_GetKind(value) != KIND_UNDEFINED) Apply(&g_config, value, kWallpaperEventConfig);
        if (g_definitionPacket) Send(*g_definitionPacket);
        SendConfig();
        if (g_subscriptionsPacket) Send(*g_subscriptionsPacket);
    } else if (std::strcmp(type, "subscription_data") == 0) {
        Apply(&g_subscriptionData, value, kWallpaperEventSubscriptionData);
    }
}

void Wallpaper_RegisterFunctions() {
    KV_ASSERT(Thread_IsMain());
    Function_Add("wallpaper_set_config", F_WallpaperSetConfig, 1, 0);
    Function_Add("wallpaper_set_subscriptions", F_WallpaperSetSubscriptions, 1, 0);
}

void Wallpaper_RegisterVariables() {
    KV_ASSERT(Thread_IsMain());
    BuiltinVar_Add("wallpaper_config", GetConfig, nullptr, 0);
    BuiltinVar_Add("wallpaper_subscription_data", GetSubscriptionData, nullptr, 0);
}

void Wallpaper_StartLink() {
    KV_ASSERT(Thread_IsMain());
    if (!g_RunSettings.wallpaper || g_link) return;
    g_link = new NetworkManager(Wallpaper_HandlePacket);
    g_link->Connect();
}

void Wallpaper_ProcessLink() {
    KV_ASSERT(Thread_IsMain());
    if (g_link) g_link->Process();
}

NetworkManager* Wallpaper_Link() {
    KV_ASSERT(Thread_IsMain());
    return g_link;
}

void Wallpaper_Shutdown() {
    KV_ASSERT(Thread_IsMain());
    delete g_link;
    g_link = nullptr;
    g_definitionPacket.reset();
    g_defaultsText.reset();
    g_subscriptionsPacket.reset();
    RValue_Release(&g_config);
    RValue_InitUnset(&g_config);
    RValue_Release(&g_subscriptionData);
    RValue_InitUnset(&g_subscriptionData);
    GCRootProxy_LetGo(&g_proxy);
}
