// One analytics event: the time it was made (UTC), the client's session id
// and settings of that moment, the machine's profile (worked out once per
// run) and the flat properties the game gave. The constructor's helpers are
// its static methods.
#include <cmath>
#include <string>

#include "lib/analytics/analytics.h"

using namespace analytics;

namespace {
std::string Text(const kvl::Value& v) { return v.Text() ? v.Text() : ""; }
}  // namespace

// static pad2 = function(n): at least two digits.
KVL_SCRIPT(kvl_Script___TallyEvent_pad2) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value n = (f.Line(2), std::floor(args[0].AsReal()));
    kvl::Value text = f.Call(b_string, n);
    if (n < 10) return f.Line(3), f.Return("0"_k + text);
    return f.Line(4), f.Return(text);
}

// static pad3 = function(n): at least three digits.
KVL_SCRIPT(kvl_Script___TallyEvent_pad3) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value n = (f.Line(2), std::floor(args[0].AsReal()));
    kvl::Value text = f.Call(b_string, n);
    if (n < 10) return f.Line(3), f.Return("00"_k + text);
    if (n < 100) return f.Line(4), f.Return("0"_k + text);
    return f.Line(5), f.Return(text);
}

// static utc_timestamp_iso8601 = function(): "YYYY-MM-DDTHH:MM:SS.mmmZ" of
// now in UTC, whatever timezone the game set (it is put back after).
KVL_SCRIPT(kvl_Script___TallyEvent_utc_timestamp_iso8601) {
    kvl::Frame f(self, other, result);
    kvl::Value date = (f.Line(2), f.Call(b_date_current_datetime));
    kvl::Value saved = (f.Line(3), f.Call(b_date_get_timezone));
    f.Line(4), f.Call(b_date_set_timezone, 1);
    kvl::Value year = (f.Line(5), f.Call(b_date_get_year, date));
    kvl::Value month = (f.Line(6), f.Call(b_date_get_month, date));
    kvl::Value day = (f.Line(7), f.Call(b_date_get_day, date));
    kvl::Value hour = (f.Line(8), f.Call(b_date_get_hour, date));
    kvl::Value minute = (f.Line(9), f.Call(b_date_get_minute, date));
    kvl::Value second = (f.Line(10), f.Call(b_date_get_second, date));
    f.Line(11), f.Call(b_date_set_timezone, saved);
    const double s = second.AsReal();
    kvl::Value whole = (f.Line(12), std::floor(s));
    kvl::Value millis = (f.Line(13), std::floor((s - std::floor(s)) * 1000));
    // Joined in place: each piece is appended, never prefixed.
    std::string out = Text(f.Call(b_string, year));
    const struct {
        const char* before;
        KVLScriptFunction pad;
        const kvl::Value& value;
    } pieces[] = {{"-", kvl_Script___TallyEvent_pad2, month}, {"-", kvl_Script___TallyEvent_pad2, day},
                  {"T", kvl_Script___TallyEvent_pad2, hour},  {":", kvl_Script___TallyEvent_pad2, minute},
                  {":", kvl_Script___TallyEvent_pad2, whole}, {".", kvl_Script___TallyEvent_pad3, millis}};
    for (const auto& p : pieces) {
        out.append(p.before);
        out.append(Text(f.Call(p.pad, p.value)));
    }
    out.append("Z");
    return f.Line(14), f.Return(kvl::String(out.c_str()));
}

// static is_valid_prop_value = function(v): a string, a real or a bool.
KVL_SCRIPT(kvl_Script___TallyEvent_is_valid_prop_value) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    if (f.Line(2), f.Call(b_is_string, args[0])) return f.Return(true);
    if (f.Call(b_is_real, args[0])) return f.Return(true);
    if (f.Call(b_is_bool, args[0])) return f.Return(true);
    return f.Return(false);
}

// static sanitize_props = function(props, debug): a new struct of the flat
// members; the caller's struct is left as it is.
KVL_SCRIPT(kvl_Script___TallyEvent_sanitize_props) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value out = (f.Line(2), f.Struct());
    if (f.Line(3), args[0].IsUndefined() || !f.Call(b_is_struct, args[0])) return f.Return(out);
    kvl::Value names = (f.Line(4), f.Call(b_variable_struct_get_names, args[0]));
    kvl::Value count = f.Call(b_array_length, names);
    for (kvl::Value i = 0; f.Line(5), i < count; ++i) {
        kvl::Value name = (f.Line(6), kvl::At(names, i));
        kvl::Value value = (f.Line(7), f.Call(b_variable_struct_get, args[0], name));
        if (f.Line(8), f.Call(kvl_Script___TallyEvent_is_valid_prop_value, value)) {
            f.Line(9), f.Call(b_variable_struct_set, out, name, value);
        } else if (f.Line(10), args[1]) {
            kvl::Value shown = (f.Line(11), f.Call(b_string, name));
            kvl::Value message = "Tally ignored invalid prop '"_k + shown;
            f.Call(b_show_debug_message, message + "'. Only flat string/number/bool values are allowed."_k);
        }
    }
    return f.Line(14), f.Return(out);
}

// static get_locale_code = function(): "lang-REGION", "lang", or "en".
KVL_SCRIPT(kvl_Script___TallyEvent_get_locale_code) {
    kvl::Frame f(self, other, result);
    kvl::Value language = (f.Line(2), f.Call(b_os_get_language));
    language = f.Call(b_string, language);
    language = f.Call(b_string_lower, language);
    kvl::Value region = (f.Line(3), f.Call(b_os_get_region));
    region = f.Call(b_string, region);
    region = f.Call(b_string_upper, region);
    if (f.Line(4), language == ""_k) language = "en"_k;
    if (f.Line(5), region != ""_k) return f.Return(language + "-"_k + region);
    return f.Line(6), f.Return(language);
}

// static os_type_to_name = function(): the platform's name.
KVL_SCRIPT(kvl_Script___TallyEvent_os_type_to_name) {
    kvl::Frame f(self, other, result);
    const int32_t type = (f.Line(2), f.Self(v_os_type).AsInt());
    switch (type) {
        case 0: return f.Return("Windows"_k);
        case 24: return f.Return("Veltrix"_k);
        case 6: return f.Return("Linux"_k);
        case 1: return f.Return("macOS"_k);
        case 3: return f.Return("iOS"_k);
        case 20: return f.Return("tvOS"_k);
        case 4: return f.Return("Android"_k);
        case 14: return f.Return("PlayStation 4"_k);
        case 22: return f.Return("PlayStation 5"_k);
        case 21: return f.Return("Nintendo Switch"_k);
        default: return f.Return("Unknown"_k);
    }
}

// static map_get_first_string = function(map, keys, fallback): the first
// non-empty text among the keys' values, else the fallback unchanged.
KVL_SCRIPT(kvl_Script___TallyEvent_map_get_first_string) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 3);
    kvl::Value count = (f.Line(2), f.Call(b_array_length, args[1]));
    for (kvl::Value i = 0; i < count; ++i) {
        kvl::Value key = (f.Line(3), kvl::At(args[1], i));
        if (f.Line(4), !f.Call(b_ds_map_exists, args[0], key)) continue;
        kvl::Value value = (f.Line(5), f.Call(b_ds_map_find_value, args[0], key));
        if (value.IsUndefined()) continue;
        kvl::Value text = (f.Line(6), f.Call(b_string, value));
        if (f.Line(7), f.Call(b_string_length, text) > 0) return f.Return(text);
    }
    return f.Line(10), f.Return(args[2]);
}

// static decode_os_version = function(): os_version as text, by platform.
KVL_SCRIPT(kvl_Script___TallyEvent_decode_os_version) {
    kvl::Frame f(self, other, result);
    kvl::Value version = (f.Line(2), f.Self(v_os_version));
    if (f.Call(b_is_string, version)) return f.Return(f.Call(b_string, version));
    kvl::Value asReal = (f.Line(3), f.Call(b_real, version));
    const double raw = std::floor(asReal.AsReal());
    const int32_t type = (f.Line(4), f.Self(v_os_type).AsInt());
    if (type == 0) {
        const double major = std::floor(raw / 65536), minor = raw - major * 65536;
        kvl::Value a = (f.Line(5), f.Call(b_string, major));
        kvl::Value b = f.Call(b_string, minor);
        return f.Return(a + "."_k + b);
    }
    if (type == 1 || type == 3 || type == 20) {
        const double major = std::floor(raw / 16777216), rest = raw - major * 16777216;
        const double minor = std::floor(rest / 4096), patch = rest - minor * 4096;
        kvl::Value a = (f.Line(6), f.Call(b_string, major));
        kvl::Value b = f.Call(b_string, minor);
        kvl::Value c = f.Call(b_string, patch);
        return f.Return(a + "."_k + b + "."_k + c);
    }
    kvl::Value text = (f.Line(7), f.Call(b_string, raw));
    if (type == 4) return f.Return("API "_k + text);
    return f.Line(8), f.Return(text);
}

// static get_cached_system_profile = function(): the machine's profile,
// worked out by the first event of the run.
KVL_SCRIPT(kvl_Script___TallyEvent_get_cached_system_profile) {
    kvl::Frame f(self, other, result);
    ZZObjectBase* statics = f.EnterStatics<r___TallyEvent_get_cached_system_profile>(
        [](ZZObjectBase* s) { kvl::Field(s, v_cachedSystemProfile) = kvl::Undefined(); });
    kvl::Value cached = (f.Line(2), kvl::Field(statics, v_cachedSystemProfile));
    if (f.Call(b_is_struct, cached)) return f.Return(cached);
    kvl::Value locale = (f.Line(3), f.Call(kvl_Script___TallyEvent_get_locale_code));
    kvl::Value osName = (f.Line(4), f.Call(kvl_Script___TallyEvent_os_type_to_name));
    kvl::Value osVersion = (f.Line(5), ""_k);
    kvl::Value deviceModel = (f.Line(6), ""_k);
    kvl::Value info = (f.Line(7), f.Call(b_os_get_info));
    if (f.Line(8), f.Call(b_ds_exists, info, 1)) {
        kvl::Value keys = (f.Line(9), f.Array("os_name"_k, "system_name"_k, "platform"_k, "name"_k));
        osName = f.Call(kvl_Script___TallyEvent_map_get_first_string, info, keys, osName);
        keys = (f.Line(10), f.Array("os_version_string"_k, "version_string"_k, "system_version"_k, "os_version"_k,
                                    "version"_k, "release"_k, "build"_k));
        osVersion = f.Call(kvl_Script___TallyEvent_map_get_first_string, info, keys, osVersion);
        keys = (f.Line(11), f.Array("device_model"_k, "model"_k, "hardware_model"_k, "machine"_k, "hardware"_k,
                                    "device"_k, "product"_k, "manufacturer"_k));
        deviceModel = f.Call(kvl_Script___TallyEvent_map_get_first_string, info, keys, deviceModel);
        f.Line(12), f.Call(b_ds_map_destroy, info);
    }
    if (f.Line(13), f.Call(b_string_length, osVersion) == 0)
        osVersion = f.Call(kvl_Script___TallyEvent_decode_os_version);
    if (f.Line(14), f.Call(b_string_length, deviceModel) == 0) deviceModel = "unknown"_k;
    kvl::Value profile =
        (f.Line(15), f.Struct(v_locale, locale, v_osName, osName, v_osVersion, osVersion, v_deviceModel, deviceModel));
    f.Line(16), kvl::Field(statics, v_cachedSystemProfile) = profile;
    return f.Return(profile);
}

// function __TallyEvent(name, props) constructor
KVL_SCRIPT(kvl_Script___TallyEvent) {
    kvl::Constructor<r___TallyEvent> f(self, other, result, [](ZZObjectBase* s) {
        kvl::Field(s, v_pad2) = kvl::Method(kvl_Script___TallyEvent_pad2);
        kvl::Field(s, v_pad3) = kvl::Method(kvl_Script___TallyEvent_pad3);
        kvl::Field(s, v_utc_timestamp_iso8601) = kvl::Method(kvl_Script___TallyEvent_utc_timestamp_iso8601);
        kvl::Field(s, v_is_valid_prop_value) = kvl::Method(kvl_Script___TallyEvent_is_valid_prop_value);
        kvl::Field(s, v_sanitize_props) = kvl::Method(kvl_Script___TallyEvent_sanitize_props);
        kvl::Field(s, v_get_locale_code) = kvl::Method(kvl_Script___TallyEvent_get_locale_code);
        kvl::Field(s, v_os_type_to_name) = kvl::Method(kvl_Script___TallyEvent_os_type_to_name);
        kvl::Field(s, v_map_get_first_string) = kvl::Method(kvl_Script___TallyEvent_map_get_first_string);
        kvl::Field(s, v_decode_os_version) = kvl::Method(kvl_Script___TallyEvent_decode_os_version);
        kvl::Field(s, v_get_cached_system_profile) = kvl::Method(kvl_Script___TallyEvent_get_cached_system_profile);
    });
    kvl::Args args(argc, argv, 2);
    kvl::Value session = (f.Line(2), ""_k);
    kvl::Value debug = (f.Line(3), false);
    kvl::Value version = (f.Line(4), kvl::String(kVersion));
    // The client may not be made yet (the library's own start-up makes it).
    if (f.Line(5), f.Call(b_variable_global_exists, "__tallyClient"_k)) {
        kvl::Value client = kvl::Global(v___tallyClient);
        if (f.Call(b_is_struct, client)) {
            f.Line(6), session = kvl::Field(client.AsObject(), v_sessionID);
            f.Line(7), debug = kvl::Field(client.AsObject(), v_isDebug);
            f.Line(8), version = kvl::Field(client.AsObject(), v_appVersion);
        }
    }
    kvl::Value props = (f.Line(10), f.Call(kvl_Script___TallyEvent_sanitize_props, args[1], debug));
    kvl::Value profile = (f.Line(11), f.Call(kvl_Script___TallyEvent_get_cached_system_profile));
    f.Line(12), f.Self(v_timestamp) = f.Call(kvl_Script___TallyEvent_utc_timestamp_iso8601);
    f.Line(13), f.Self(v_sessionId) = session;
    f.Line(14), f.Self(v_eventName) = args[0];
    kvl::Value locale = (f.Line(15), kvl::Field(profile.AsObject(), v_locale));
    kvl::Value osName = kvl::Field(profile.AsObject(), v_osName);
    kvl::Value osVersion = kvl::Field(profile.AsObject(), v_osVersion);
    kvl::Value deviceModel = kvl::Field(profile.AsObject(), v_deviceModel);
    kvl::Value isDebug = f.Call(b_bool, debug);
    kvl::Value sdk = kvl::String((std::string("kv-tally@") + kVersion).c_str());
    f.Line(16),
        f.Self(v_systemProps) = f.Struct(v_locale, locale, v_osName, osName, v_osVersion, osVersion, v_deviceModel,
                                         deviceModel, v_isDebug, isDebug, v_appVersion, version, v_sdkVersion, sdk);
    f.Line(25), f.Self(v_props) = props;
    return f.Return();
}
