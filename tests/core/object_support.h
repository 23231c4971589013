// Helpers of the object and collector tests: a fresh collector per test, a
// small variable-name table standing in for the real one, and the globals the
// loader makes.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>

#include "runner/core/gc.h"
#include "runner/core/object.h"
#include "runner/core/object_kinds.h"
#include "runner/core/varmap.h"

// Names get ids from 100000 in the order they are first asked for.
struct TestNames {
    static std::unordered_map<std::string, int32_t>& Map() {
        static std::unordered_map<std::string, int32_t> map;
        return map;
    }
    static int32_t Find(const char* name) {
        auto it = Map().find(name);
        return it == Map().end() ? -1 : it->second;
    }
    static int32_t FindOrAdd(const char* name) {
        auto [it, added] = Map().emplace(name, 100000 + int32_t(Map().size()));
        return it->second;
    }
    static void Install() {
        g_ObjectServices.findVariableId = Find;
        g_ObjectServices.findOrAddVariableId = FindOrAdd;
    }
};

class CollectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        GC_Init();
        g_ObjectServices = ObjectServices{};
        TestNames::Install();
    }
    void TearDown() override {
        GC_Init();  // frees whatever the test left behind
        g_ObjectServices = ObjectServices{};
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
    static int32_t Id(const char* name) { return TestNames::FindOrAdd(name); }

    ZZObjectBase* global = nullptr;
    GCObjectContainer* container = nullptr;
};
