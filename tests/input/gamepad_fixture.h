// What the gamepad tests share: fresh ds tables, the "gamepad discovered" and
// "gamepad lost" events collected as "<event_type> <pad_index>", an empty
// mapping database, and the gamepad layer shut down afterwards.
#pragma once
#include <string>
#include <vector>

#include "io/ds_fixture.h"
#include "runner/input/gamepad_backend.h"
#include "runner/input/gamepad_mapping.h"
#include "runner/core/refstring.h"
#include "runner/io/async_requests.h"

class GamepadTest : public DsTest {
protected:
    void SetUp() override {
        DsTest::SetUp();
        events().clear();
        AsyncEvent_SetDispatcher(Record);
        GamepadDB_Clear();
    }
    void TearDown() override {
        Gamepad_Shutdown();
        GamepadDB_Clear();
        AsyncRequests_Shutdown();
        AsyncEvent_SetDispatcher(nullptr);
        DsTest::TearDown();
    }
    // The events posted since the last call, delivered.
    static std::vector<std::string> Delivered() {
        events().clear();
        HandleHttpEvents();
        return events();
    }
    static std::vector<std::string>& events() {
        static std::vector<std::string> e;
        return e;
    }
    static void Record(int32_t event) {
        if (event != ASYNC_EVENT_SYSTEM) return;
        DsMutexScope lock;
        CDS_Map* m = DsMap_Get(g_AsyncLoadMap);
        if (!m) return;
        RValue type = Str("event_type"), pad = Str("pad_index");
        const DsMapEntry* t = m->Find(&type);
        const DsMapEntry* p = m->Find(&pad);
        RValue_Release(&type);
        RValue_Release(&pad);
        if (!t || !p) return;
        events().push_back(std::string(RValue_TextOrEmpty(&t->value)) + " " + std::to_string(int(p->value.real)));
    }
};
