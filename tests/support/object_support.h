// Helpers of the object and collector tests: a fresh collector and variable-name
// table per test, and the globals the loader makes.
#pragma once
#include <gtest/gtest.h>

#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/object_kinds.h"
#include "runner/core/variables.h"
#include "runner/core/varmap.h"

class CollectorTest : public ::testing::Test {
protected:
    void SetUp() override { Restart(); }
    void TearDown() override {
        GC_Init();  // frees whatever the test left behind
        g_ObjectServices = ObjectServices{};
        Variable_Free();
    }
    // A fresh collector and name table (tests that run several games call it).
    static void Restart() {
        GC_Init();
        g_ObjectServices = ObjectServices{};
        Variable_InitTables(0, 0, 0);
    }

    static ZZObjectBase* NewStruct() { return Struct_AllocPooled(0, KIND_UNDEFINED, OBJECT_KIND_STRUCT); }
    static ZZObjectBase* NewOldStruct(int32_t generation = 4) {
        const int32_t saved = GC_GetAllocationGeneration();
        GC_SetAllocationGeneration(generation);
        ZZObjectBase* o = NewStruct();
        GC_SetAllocationGeneration(saved);
        return o;
    }
    // The global variables object and its container, as the loader makes them
    // (in the oldest generation).
    ZZObjectBase* MakeGlobals() {
        GC_SetAllocationGeneration(4);
        global = NewStruct();
        container = new GCObjectContainer();
        global->AddObjectByName("@@ObjectContainer@@", container);
        GC_SetGlobalObjects(global, container);
        GC_SetAllocationGeneration(0);
        return global;
    }
    // A freed pooled object has left the table; a live one is in its slot.
    static bool Registered(const ZZObjectBase* o) {
        return o->tableIndex >= 0 && GCObjectTable_Get(o->tableIndex) == o;
    }
    static int32_t Id(const char* name) { return Variable_FindOrAddId(name); }

    ZZObjectBase* global = nullptr;
    GCObjectContainer* container = nullptr;
};
