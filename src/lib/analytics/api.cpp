// The three functions the game calls (tally_init at start-up, tally_track for
// each event, tally_flush to send at once) and the library's global scripts,
// which bind them and make the one client before the first room.
#include <string>

#include "lib/analytics/analytics.h"

using namespace analytics;

// function tally_init(key, config)
KVL_SCRIPT(kvl_Script_tally_init) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    bool valid = !args[0].IsUndefined() && f.Call(b_is_string, args[0]);
    if (f.Line(2), valid) {
        kvl::Value trimmed = f.Call(b_string_trim, args[0]);
        valid = static_cast<bool>(f.Call(b_string_length, trimmed) > 0);
    }
    if (f.Line(3), !valid) {
        f.Call(b_show_debug_message,
               "Tally Error: Invalid App Key provided to tally_init. Please ensure you use a valid App Key from your "
               "Tally project."_k);
        return f.Line(4), f.Return();
    }
    kvl::Value client = (f.Line(6), kvl::Global(v___tallyClient));
    kvl::Field(client.AsObject(), v_appKey) = args[0];
    f.Line(7), f.CallMember(client, v_apply_config, args[1]);
    // The daemon object is found by name: its index is the data file's.
    kvl::Value daemon = (f.Line(8), f.Call(b_asset_get_index, kvl::String(kDaemonObject)));
    if (!f.Call(b_instance_exists, daemon)) f.Line(9), f.Call(b_instance_create_depth, 0, 0, 10000, daemon);
    f.Line(10), f.CallMember(client, v_start);
    f.Line(11),
        f.Call(b_show_debug_message,
               kvl::String((std::string("Welcome to use kv-tally@") + kVersion + "! Tally initialized.").c_str()));
    return f.Return();
}

// function tally_track(name, props): queues one event; nothing is sent here.
KVL_SCRIPT(kvl_Script_tally_track) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 2);
    kvl::Value event = (f.Line(2), f.New(r___TallyEvent, args[0], args[1]));
    kvl::Value client = (f.Line(3), kvl::Global(v___tallyClient));
    f.CallMember(client, v_push_event, event);
    return f.Return();
}

// function tally_flush(): sends at most one batch now.
KVL_SCRIPT(kvl_Script_tally_flush) {
    kvl::Frame f(self, other, result);
    kvl::Value client = (f.Line(2), kvl::Global(v___tallyClient));
    f.CallMember(client, v_flush);
    return f.Return();
}

// Tally_api: binds the three functions.
KVL_SCRIPT(kvl_GlobalScript_Tally_api) {
    kvl::Frame f(self, other, result);
    ANALYTICS_BINDER_LINE(1, tally_init);
    ANALYTICS_BINDER_LINE(2, tally_track);
    ANALYTICS_BINDER_LINE(3, tally_flush);
    return f.Return();
}

// Tally_config: the configuration script defines nothing.
KVL_SCRIPT(kvl_GlobalScript_Tally_config) {
    kvl::Frame f(self, other, result);
    return f.Return();
}

// Tally_system: binds the two constructors, then makes the one client (which
// stores itself in the global __tallyClient).
KVL_SCRIPT(kvl_GlobalScript_Tally_system) {
    kvl::Frame f(self, other, result);
    ANALYTICS_CONSTRUCTOR_LINE(1, __TallyEvent);
    ANALYTICS_CONSTRUCTOR_LINE(2, __TallyClient);
    f.Line(3), f.New(r___TallyClient);
    return f.Return();
}
