// The daemon object: one persistent instance that settles the client's
// batches when their HTTP results arrive. Success and client errors (but 408
// and 429) drop the batch; every other final result, a request that never got
// an answer (HTTP status 0) among them, puts it back in the queue.
#include "lib/analytics/analytics.h"

using namespace analytics;

// Create: announces itself and outlives every room change.
KVL_EVENT(kvl_Object___obj_Tally_daemon_Create_0) {
    kvl::Frame f(self, other);
    f.Line(1), f.Call(b_show_debug_message, "Tally daemon initialized."_k);
    f.Line(2), f.Self(v_persistent) = true;
}

// Other 62, asynchronous HTTP: settles the batch of a request in flight.
KVL_EVENT(kvl_Object___obj_Tally_daemon_Other_62) {
    kvl::Frame f(self, other);
    if (f.Line(1), !f.Call(b_variable_global_exists, "__tallyClient"_k)) return;
    kvl::Value client = (f.Line(2), kvl::Global(v___tallyClient));
    if (!f.Call(b_is_struct, client)) return;
    kvl::Value debug = (f.Line(3), false);
    if (f.Call(b_variable_struct_exists, client, "isDebug"_k)) debug = kvl::Field(client.AsObject(), v_isDebug);
    kvl::Value map = (f.Line(4), f.Self(v_async_load));
    kvl::Value rawId = f.Call(b_ds_map_find_value, map, "id"_k);
    kvl::Value id = f.Call(b_string, rawId);
    if (f.Line(5), !f.CallMember(client, v_is_request_existed, id)) return;
    kvl::Value status = (f.Line(6), f.Call(b_ds_map_find_value, map, "status"_k));
    if (status == 1) return;
    bool success = false, clientError = false;
    kvl::Value code = (f.Line(7), 0);
    if (f.Call(b_ds_map_exists, map, "http_status"_k)) {
        kvl::Value http = (f.Line(8), f.Call(b_ds_map_find_value, map, "http_status"_k));
        code = f.Call(b_real, http);
        const double c = code.AsReal();
        success = c >= 200 && c < 300;
        clientError = c >= 400 && c < 500 && c != 408 && c != 429;
    } else if (f.Line(9), f.Call(b_ds_map_exists, map, "status"_k)) {
        kvl::Value real = f.Call(b_real, status);
        success = real.AsReal() >= 0;
    }
    if (success || clientError) {
        if (f.Line(10), debug && clientError) {
            kvl::Value shown = f.Call(b_string, code);
            f.Call(b_show_debug_message, "Tally request failed with client error "_k + shown + ", dropping events."_k);
        } else if (f.Line(11), debug) {
            f.Call(b_show_debug_message, "Tally HTTP request "_k + id + " succeeded and acknowledged."_k);
        }
        f.Line(12), f.CallMember(client, v_acknowledge_request, id);
        return;
    }
    if (f.Line(14), debug) {
        kvl::Value s = "n/a"_k;
        if (f.Call(b_ds_map_exists, map, "status"_k)) s = f.Call(b_string, status);
        kvl::Value h = "n/a"_k;
        if (f.Call(b_ds_map_exists, map, "http_status"_k)) {
            kvl::Value http = f.Call(b_ds_map_find_value, map, "http_status"_k);
            h = f.Call(b_string, http);
        }
        f.Line(15), f.Call(b_show_debug_message, "Tally HTTP request "_k + id + " failed (status="_k + s +
                                                     ", http_status="_k + h + "), repushing events."_k);
        if (f.Line(16), f.Call(b_ds_map_exists, map, "result"_k)) {
            kvl::Value text = f.Call(b_ds_map_find_value, map, "result"_k);
            f.Call(b_show_debug_message, "Respond result: "_k + text);
        } else {
            f.Line(17), f.Call(b_show_debug_message, "No response data received."_k);
        }
    }
    f.Line(19), f.CallMember(client, v_repush_request, id);
}
