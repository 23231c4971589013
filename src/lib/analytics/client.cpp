// The one analytics client of a run: the queue of events waiting to be sent,
// the batches in flight under their request ids, the flush timer and the
// request itself. Beside each queued event it keeps how many deliveries of it
// failed (eventTries, and sendingTries for the batches in flight), so that an
// event is given up after kMaxAttempts instead of going round for ever.
#include <algorithm>
#include <cmath>
#include <string>

#include "lib/analytics/analytics.h"

using namespace analytics;

namespace {
std::string Text(const kvl::Value& v) { return v.Text() ? v.Text() : ""; }

// Set by send_request when the delivery switch kept the request home; flush
// then drops the batch instead of keeping it for a retry that would never go.
bool g_requestKeptHome = false;
}  // namespace

// static new_session_id = function(): the Unix time in seconds followed by a
// number of the library's own random source (the game's generator is left
// alone): digits only.
KVL_SCRIPT(kvl_Script___TallyClient_new_session_id) {
    kvl::Frame f(self, other, result);
    kvl::Value saved = (f.Line(2), f.Call(b_date_get_timezone));
    f.Line(3), f.Call(b_date_set_timezone, 1);
    kvl::Value date = (f.Line(4), f.Call(b_date_current_datetime));
    f.Line(5), f.Call(b_date_set_timezone, saved);
    kvl::Value seconds = (f.Line(6), std::floor((date.AsReal() - 25569) * 86400));
    kvl::Value random = (f.Line(7), DrawIdNumber());
    kvl::Value a = (f.Line(8), f.Call(b_string, seconds));
    kvl::Value b = f.Call(b_string, random);
    return f.Return(a + b);
}

// static get_host_from_app_key = function(key): the endpoint its region names.
KVL_SCRIPT(kvl_Script___TallyClient_get_host_from_app_key) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value prefix = (f.Line(2), f.Call(b_string_copy, args[0], 1, 5));
    if (f.Line(3), prefix == "A-SH-"_k) {
        f.Line(4),
            f.Call(b_show_debug_message,
                   "Tally warning: Detected A-SH- type App Key but no self-hosted host is configured. Please set "
                   "TALLY_SH_HOST in Tally_config or provide base_url in config when initializing."_k);
        return f.Line(5), f.Return(kvl::String(kEndpointUS));
    }
    if (f.Line(7), prefix == "A-EU-"_k) return f.Return(kvl::String(kEndpointEU));
    return f.Line(8), f.Return(kvl::String(kEndpointUS));
}

// static send_request = function(body): posts one batch; the request id, or a
// negative number when nothing was sent.
KVL_SCRIPT(kvl_Script___TallyClient_send_request) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    g_requestKeptHome = false;
    kvl::Value base = (f.Line(2), f.Self(v_baseURL));
    if (f.Call(b_string_length, base) == 0) {
        kvl::Value key = f.Self(v_appKey);
        base = f.Call(kvl_Script___TallyClient_get_host_from_app_key, key);
    }
    kvl::Value url = (f.Line(3), base);
    if (f.Line(4), f.Call(b_string_pos, "/api/v0/events"_k, url) == 0) {
        kvl::Value length = (f.Line(5), f.Call(b_string_length, url));
        kvl::Value last = f.Call(b_string_copy, url, length, 1);
        if (last == "/"_k) url = (f.Line(6), url + "api/v0/events"_k);
        else url = (f.Line(7), url + "/api/v0/events"_k);
    }
    // Nothing leaves the machine unless the player's switch lets it.
    if (f.Line(8), !DeliveryAllowed(Text(url))) {
        g_requestKeptHome = true;
        return f.Return(-1);
    }
    kvl::Value headers = (f.Line(9), f.Call(b_ds_map_create));
    f.Line(10), f.Call(b_ds_map_set, headers, "Content-Type"_k, "application/json"_k);
    kvl::Value key = (f.Line(11), f.Self(v_appKey));
    f.Call(b_ds_map_set, headers, "App-Key"_k, key);
    kvl::Value id = (f.Line(12), f.Call(b_http_request, url, "POST"_k, headers, args[0]));
    f.Line(13), f.Call(b_ds_map_destroy, headers);
    if (f.Line(14), f.Self(v_isDebug)) {
        kvl::Value shown = (f.Line(15), f.Call(b_string, id));
        if (id < 0)
            f.Call(b_show_debug_message, "Tally request failed to send: "_k + url + " (requestID="_k + shown + ")"_k);
        else f.Call(b_show_debug_message, "Tally request sent: "_k + url + " (requestID="_k + shown + ")"_k);
        f.Line(16), f.Call(b_show_debug_message, "Payload: \n"_k + args[0]);
    }
    return f.Line(18), f.Return(id);
}

// static push_event = function(event): appends it, dropping the oldest when
// the queue is full.
KVL_SCRIPT(kvl_Script___TallyClient_push_event) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value queue = (f.Line(2), f.Self(v_eventQueue));
    kvl::Value tries = f.Self(v_eventTries);
    if (f.Line(3), f.Call(b_array_length, queue) >= kQueueLimit) {
        f.Line(4), f.Call(b_array_delete, queue, 0, 1);
        f.Call(b_array_delete, tries, 0, 1);
    }
    f.Line(5), f.Call(b_array_push, queue, args[0]);
    f.Call(b_array_push, tries, 0);
    return f.Return();
}

// static flush = function(): sends at most one batch now.
KVL_SCRIPT(kvl_Script___TallyClient_flush) {
    kvl::Frame f(self, other, result);
    kvl::Value key = (f.Line(2), f.Self(v_appKey));
    kvl::Value trimmed = f.Call(b_string_trim, key);
    if (f.Call(b_string_length, trimmed) == 0) {
        if (f.Line(3), f.Self(v_isDebug))
            f.Call(
                b_show_debug_message,
                "Tally flush aborted: App Key is not configured. Ensure you've called tally_init() with a valid key."_k);
        return f.Line(4), f.Return();
    }
    kvl::Value queue = (f.Line(5), f.Self(v_eventQueue));
    kvl::Value tries = f.Self(v_eventTries);
    const double queued = f.Call(b_array_length, queue).AsReal();
    const double n = std::min(queued, std::min(f.Self(v_maxBatchSize).AsReal(), double(kBatchLimit)));
    if (f.Line(6), !(n > 0)) return f.Return();
    kvl::Value batch = (f.Line(7), f.Array());
    kvl::Value batchTries = f.Array();
    for (kvl::Value i = 0; f.Line(8), i < n; ++i) {
        f.Line(9), f.Call(b_array_push, batch, kvl::At(queue, i));
        f.Call(b_array_push, batchTries, kvl::At(tries, i));
    }
    kvl::Value body = (f.Line(11), f.Call(b_json_stringify, batch));
    kvl::Value id = f.Call(kvl_Script___TallyClient_send_request, body);
    if (g_requestKeptHome) {
        // Delivery is off for this address: the batch is dropped here, once,
        // rather than kept for a retry that would never be sent.
        f.Line(12), f.Call(b_array_delete, queue, 0, n);
        f.Call(b_array_delete, tries, 0, n);
        kvl::Value count = f.Call(b_string, n);
        f.Call(b_show_debug_message, "Tally: delivery is off for this address, "_k + count +
                                         " events dropped (DRIFTGLASS_ANALYTICS=on lets them go)."_k);
        return f.Return();
    }
    if (f.Line(13), id < 0) {
        if (f.Line(14), f.Self(v_isDebug))
            f.Call(b_show_debug_message, "Tally flush aborted: requestID < 0, events kept in queue."_k);
        return f.Line(15), f.Return();
    }
    kvl::Value name = (f.Line(17), f.Call(b_string, id));
    kvl::Value sending = f.Self(v_sendingEvents);
    f.Call(b_variable_struct_set, sending, name, batch);
    kvl::Value sendingTries = f.Self(v_sendingTries);
    f.Call(b_variable_struct_set, sendingTries, name, batchTries);
    f.Line(18), f.Call(b_array_delete, queue, 0, n);
    f.Call(b_array_delete, tries, 0, n);
    return f.Return();
}

// static apply_config = function(config): the keys it knows, in order.
KVL_SCRIPT(kvl_Script___TallyClient_apply_config) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    if (f.Line(2), !f.Call(b_is_struct, args[0])) return f.Return();
    kvl::Value config = args[0];
    if (f.Line(3), f.Call(b_variable_struct_exists, config, "app_key"_k))
        f.Self(v_appKey) = kvl::Field(config.AsObject(), v_app_key);
    if (f.Line(4), f.Call(b_variable_struct_exists, config, "app_version"_k)) {
        kvl::Value value = kvl::Field(config.AsObject(), v_app_version);
        f.Self(v_appVersion) = f.Call(b_string, value);
    }
    if (f.Line(5), f.Call(b_variable_struct_exists, config, "base_url"_k)) {
        kvl::Value url = kvl::Field(config.AsObject(), v_base_url);
        // The key travels in a header: never in clear text to another machine.
        const std::string text = Text(url);
        if (IsPlainHttp(text) && !IsLoopbackUrl(text)) {
            f.Line(6), f.Call(b_show_debug_message,
                              "Tally Error: base_url \""_k + url +
                                  "\" refused: plain http:// to another machine would send the App Key in clear "
                                  "text. Use https://."_k);
        } else {
            f.Line(7), f.Self(v_baseURL) = url;
        }
    }
    if (f.Line(8), f.Call(b_variable_struct_exists, config, "max_batch_size"_k)) {
        kvl::Value value = kvl::Field(config.AsObject(), v_max_batch_size);
        f.Self(v_maxBatchSize) = std::min(value.AsReal(), double(kBatchLimit));
    }
    if (f.Line(9), f.Call(b_variable_struct_exists, config, "flush_interval"_k)) {
        f.Self(v_flushInterval) = kvl::Field(config.AsObject(), v_flush_interval);
        f.Line(10), f.Call(kvl_Script___TallyClient_start);
    }
    if (f.Line(11), f.Call(b_variable_struct_exists, config, "is_debug"_k)) {
        kvl::Value value = kvl::Field(config.AsObject(), v_is_debug);
        f.Self(v_isDebug) = f.Call(b_bool, value);
    }
    return f.Return();
}

// static is_request_existed = function(id): whether that batch is in flight.
KVL_SCRIPT(kvl_Script___TallyClient_is_request_existed) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    kvl::Value sending = (f.Line(2), f.Self(v_sendingEvents));
    return f.Return(f.Call(b_variable_struct_exists, sending, args[0]));
}

// static repush_request = function(id): the batch back at the front of the
// queue, less the events that have now failed kMaxAttempts times; the queue
// limit holds for it as for a push (the oldest go).
KVL_SCRIPT(kvl_Script___TallyClient_repush_request) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    if (f.Line(2), !f.Call(kvl_Script___TallyClient_is_request_existed, args[0])) return f.Return();
    kvl::Value sending = (f.Line(3), f.Self(v_sendingEvents));
    kvl::Value batch = f.Call(b_variable_struct_get, sending, args[0]);
    kvl::Value sendingTries = f.Self(v_sendingTries);
    kvl::Value batchTries = f.Call(b_variable_struct_get, sendingTries, args[0]);
    kvl::Value kept = (f.Line(4), f.Array());
    kvl::Value keptTries = f.Array();
    kvl::Value count = f.Call(b_array_length, batch);
    const bool hasTries = static_cast<bool>(f.Call(b_array_length, batchTries) == count);
    double dropped = 0;
    for (kvl::Value i = 0; f.Line(5), i < count; ++i) {
        const double tried = (hasTries ? kvl::At(batchTries, i).AsReal() : 0) + 1;
        if (tried >= kMaxAttempts) {
            dropped += 1;
            continue;
        }
        f.Line(6), f.Call(b_array_push, kept, kvl::At(batch, i));
        f.Call(b_array_push, keptTries, tried);
    }
    kvl::Value queue = (f.Line(8), f.Self(v_eventQueue));
    f.Self(v_eventQueue) = f.Call(b_array_concat, kept, queue);
    kvl::Value tries = f.Self(v_eventTries);
    f.Self(v_eventTries) = f.Call(b_array_concat, keptTries, tries);
    queue = (f.Line(9), f.Self(v_eventQueue));
    const double over = f.Call(b_array_length, queue).AsReal() - kQueueLimit;
    if (over > 0) {
        f.Line(10), f.Call(b_array_delete, queue, 0, over);
        tries = f.Self(v_eventTries);
        f.Call(b_array_delete, tries, 0, over);
    }
    f.Line(11), f.Call(b_variable_struct_remove, sending, args[0]);
    f.Call(b_variable_struct_remove, sendingTries, args[0]);
    if (f.Line(12), f.Self(v_isDebug)) {
        kvl::Value shown = f.Call(b_string, args[0]);
        f.Call(b_show_debug_message, "Re-pushed events from request "_k + shown + " back to the queue."_k);
    }
    if (dropped > 0) {
        kvl::Value shown = (f.Line(13), f.Call(b_string, dropped));
        kvl::Value attempts = f.Call(b_string, kMaxAttempts);
        f.Call(b_show_debug_message,
               "Tally gave up "_k + shown + " events after "_k + attempts + " failed deliveries."_k);
    }
    return f.Return();
}

// static acknowledge_request = function(id): the batch is dropped.
KVL_SCRIPT(kvl_Script___TallyClient_acknowledge_request) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    if (f.Line(2), !f.Call(kvl_Script___TallyClient_is_request_existed, args[0])) return f.Return();
    kvl::Value sending = (f.Line(3), f.Self(v_sendingEvents));
    f.Call(b_variable_struct_remove, sending, args[0]);
    kvl::Value sendingTries = f.Self(v_sendingTries);
    f.Call(b_variable_struct_remove, sendingTries, args[0]);
    if (f.Line(4), f.Self(v_isDebug)) {
        kvl::Value shown = f.Call(b_string, args[0]);
        f.Call(b_show_debug_message, "Acknowledged request "_k + shown + " and removed it from pending list."_k);
    }
    return f.Return();
}

// The flush timer's callback: flushes the client the global holds when it fires.
KVL_SCRIPT(kvl_Script___TallyClient_flush_timer) {
    kvl::Frame f(self, other, result);
    kvl::Value client = (f.Line(2), kvl::Global(v___tallyClient));
    f.CallMember(client, v_flush);
    return f.Return();
}

// static start = function(): one repeating flush timer, every flushInterval seconds.
KVL_SCRIPT(kvl_Script___TallyClient_start) {
    kvl::Frame f(self, other, result);
    if (f.Line(2), !kvl::Value(f.Self(v_flushEventHandle)).IsUndefined()) f.Call(kvl_Script___TallyClient_stop);
    kvl::Value callback = (f.Line(3), f.Method(kvl_Script___TallyClient_flush_timer));
    kvl::Value interval = f.Self(v_flushInterval);
    f.Line(4), f.Self(v_flushEventHandle) = f.Call(b_call_later, interval, 0, callback, true);
    return f.Return();
}

// static stop = function(): no timer.
KVL_SCRIPT(kvl_Script___TallyClient_stop) {
    kvl::Frame f(self, other, result);
    kvl::Value handle = (f.Line(2), f.Self(v_flushEventHandle));
    if (handle.IsUndefined()) return f.Return();
    f.Line(3), f.Call(b_call_cancel, handle);
    f.Line(4), f.Self(v_flushEventHandle) = kvl::Undefined();
    return f.Return();
}

// function __TallyClient() constructor: the one client, stored in the global
// before anything else.
KVL_SCRIPT(kvl_Script___TallyClient) {
    kvl::Constructor<r___TallyClient> f(self, other, result, [](ZZObjectBase* s) {
        kvl::Field(s, v_new_session_id) = kvl::Method(kvl_Script___TallyClient_new_session_id);
        kvl::Field(s, v_get_host_from_app_key) = kvl::Method(kvl_Script___TallyClient_get_host_from_app_key);
        kvl::Field(s, v_send_request) = kvl::Method(kvl_Script___TallyClient_send_request);
        kvl::Field(s, v_push_event) = kvl::Method(kvl_Script___TallyClient_push_event);
        kvl::Field(s, v_flush) = kvl::Method(kvl_Script___TallyClient_flush);
        kvl::Field(s, v_apply_config) = kvl::Method(kvl_Script___TallyClient_apply_config);
        kvl::Field(s, v_is_request_existed) = kvl::Method(kvl_Script___TallyClient_is_request_existed);
        kvl::Field(s, v_repush_request) = kvl::Method(kvl_Script___TallyClient_repush_request);
        kvl::Field(s, v_acknowledge_request) = kvl::Method(kvl_Script___TallyClient_acknowledge_request);
        kvl::Field(s, v_start) = kvl::Method(kvl_Script___TallyClient_start);
        kvl::Field(s, v_stop) = kvl::Method(kvl_Script___TallyClient_stop);
    });
    RValue client{};
    RValue_InitObject(&client, f.self());
    f.Line(2), kvl::Global(v___tallyClient) = client;
    f.Line(3), f.Self(v_eventQueue) = f.Array();
    f.Self(v_eventTries) = f.Array();
    f.Line(4), f.Self(v_sendingEvents) = f.Struct();
    f.Self(v_sendingTries) = f.Struct();
    f.Line(5), f.Self(v_appKey) = ""_k;
    f.Line(6), f.Self(v_appVersion) = kvl::String(kVersion);
    f.Line(7), f.Self(v_baseURL) = ""_k;
    f.Line(8), f.Self(v_maxBatchSize) = kBatchLimit;
    f.Line(9), f.Self(v_flushInterval) = 10;
    kvl::Value debug = (f.Line(10), f.Self(v_debug_mode));
    f.Self(v_isDebug) = f.Call(b_bool, debug);
    f.Line(11), f.Self(v_flushEventHandle) = kvl::Undefined();
    f.Line(12), f.Self(v_sessionID) = f.Call(kvl_Script___TallyClient_new_session_id);
    return f.Return();
}
