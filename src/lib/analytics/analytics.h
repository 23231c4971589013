// What every source of the analytics library includes: kvl, the library's
// references, its fixed settings and the checks that keep its data on this
// machine unless the player lets it go.
#pragma once
#include <cstdint>
#include <string_view>

#include "kvl/kvl.h"
#include "lib/analytics/refs.h"

namespace analytics {

constexpr const char* kVersion = "1.0.0";
constexpr int32_t kQueueLimit = 10000;  // events queued, re-pushed ones included
constexpr int32_t kBatchLimit = 25;     // events per request
// Deliveries of one event before it is given up: a batch whose requests keep
// failing would otherwise go round for the whole run.
constexpr int32_t kMaxAttempts = 5;
// The service's endpoints when no base URL is configured. Placeholders under
// a reserved name: the real service's address comes with base_url.
constexpr const char* kEndpointUS = "https://us.tally.example";
constexpr const char* kEndpointEU = "https://eu.tally.example";
constexpr const char* kDaemonObject = "__obj_Tally_daemon";

// The environment switch that lets events leave the machine: "on" sends to
// any https:// endpoint, "off" sends nothing at all; unset (or anything
// else), only to a loopback address.
constexpr const char* kDeliverySwitch = "DRIFTGLASS_ANALYTICS";

// Whether the URL's host is this machine: localhost, 127.0.0.0/8 or [::1].
bool IsLoopbackUrl(std::string_view url);
// Whether the URL's scheme is http:// (any case).
bool IsPlainHttp(std::string_view url);
// Whether a request to this URL may be sent under the delivery switch.
bool DeliveryAllowed(std::string_view url);

// The library's own random numbers for session ids, apart from the game's
// generator (the game's draws are never reseeded by the library). 0 to 99999999.
int64_t DrawIdNumber();

}  // namespace analytics

// The start-up binder of a function: stores it in the global of its name as
// a method bound to the global object.
#define ANALYTICS_BINDER_LINE(line, name) f.Line(line), kvl::Global(analytics::v_##name) = f.Method(kvl_Script_##name)
// A constructor's: the method is unbound, so `new` makes the struct.
#define ANALYTICS_CONSTRUCTOR_LINE(line, name) \
    f.Line(line), kvl::Global(analytics::v_##name) = kvl::Method(kvl_Script_##name)
