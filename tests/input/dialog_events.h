// What the dialog events delivered: each Other-63 event's async_load map
// with its entries as texts, in delivery order. Install Record as the async
// event dispatcher and empty Events() before a test.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runner/core/refstring.h"
#include "runner/io/async_requests.h"
#include "runner/io/ds_ids.h"
#include "runner/io/ds_map.h"
#include "support/value_text.h"
#include "support/values.h"

namespace dialog_events {

using Event = std::map<std::string, std::string>;

inline std::vector<Event>& Events() {
    static std::vector<Event> e;
    return e;
}

inline void Record(int32_t event) {
    if (event != ASYNC_EVENT_DIALOG) return;
    DsMutexScope lock;
    Event e;
    if (CDS_Map* m = DsMap_Get(g_AsyncLoadMap))
        for (const char* key : {"id", "result", "value", "status", "username", "password"}) {
            RValue k = Str(key);
            if (const DsMapEntry* found = m->Find(&k)) e[key] = TextOf(found->value);
            RValue_Release(&k);
        }
    Events().push_back(e);
}

}  // namespace dialog_events
