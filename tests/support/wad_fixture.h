// Shared set-up of the data-file loader tests: every test starts and ends
// with the loader, the tables it fills and the value-layer switches it sets
// back at their initial state.
#pragma once
#include "runner/code/global_vars.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/time/timing.h"
#include "runner/code/builtins.h"
#include "runner/code/error.h"
#include "runner/code/js_object.h"
#include "runner/code/link_table.h"
#include "runner/code/scripts.h"
#include "runner/core/array.h"
#include "runner/core/builtin_vars.h"
#include "runner/core/value_convert.h"
#include "runner/core/variables.h"
#include "runner/data/command_line.h"
#include "runner/data/wad.h"
#include "runner/gfx/camera.h"
#include "runner/run/game_load.h"
#include "runner/world/object_table.h"
#include "support/words.h"
#include "wadkit.h"

class WadFixture : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset() {
        Script_Free();
        Wad_Free();
        // The load made the default camera and the room views' cameras.
        g_CameraManager.Reset();
        g_DefaultCameraId = -1;
        ObjectTable_Free();
        // A load makes the struct runtime's prototypes with this run's
        // variable names: they go before the names do, as at shutdown.
        StructRuntime_Shutdown();
        Variable_Free();
        Function_FreeTable();
        BuiltinVar_FreeTable();
        Variable_Global_Free();
        CodeLink_SetProgramTable(nullptr);
        Script_SetRuntimeHooks({});
        Wad_SetLoadSteps({});
        RunSettings_Shutdown();
        Error_ClearPending();
        g_CopyOnWrite = true;
        g_StrictParsing = true;
        Timing_SetSleepMargin(10);
    }

    // The first pass over an image given in memory (no file is read).
    static bool LoadFirst(const std::vector<uint8_t>& bytes) {
        Wad_SetImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
        return RunnerLoadGame("/nonexistent-korvane-dir/data.win", true) && Runner_ReadHeaderChunks();
    }
    // Both passes, as the program runs them: errors throw in the second.
    static bool Load(const std::vector<uint8_t>& bytes) {
        if (!LoadFirst(bytes)) return false;
        const bool throwing = Error_IsThrowing();
        Error_SetThrowing(true);
        const bool loaded = LoadGameData();
        Error_SetThrowing(throwing);
        return loaded;
    }
};
