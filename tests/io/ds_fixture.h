// What the ds container tests share: a fresh collector with its global
// objects, empty id tables, the raised error texts, and small value makers.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/base/error_raise.h"
#include "runner/code/error.h"
#include "runner/core/reftype.h"
#include "runner/io/ds_core.h"
#include "runner/io/ds_list.h"
#include "runner/io/ds_map.h"
#include "support/object_support.h"
#include "support/values.h"

class DsTest : public CollectorTest {
protected:
    void SetUp() override {
        CollectorTest::SetUp();
        MakeGlobals();
        Ds_ResetTables();
        raised().clear();
        Error_SetRaiseHandler({[] { return false; }, [](const char* t) { raised().emplace_back(t); }});
    }
    void TearDown() override {
        Ds_DestroyAll();
        Ds_ResetTables();
        Error_Install();
        CollectorTest::TearDown();
    }
    static std::vector<std::string>& raised() {
        static std::vector<std::string> texts;
        return texts;
    }

    // New containers in their tables, as the create builtins make them.
    static int32_t NewMap(int32_t buckets = DS_MAP_DEFAULT_BUCKETS) { return DsMap_ReserveId(new CDS_Map(buckets)); }
    static int32_t NewList() { return DsList_ReserveId(new CDS_List()); }
    static CDS_Map* Map(int32_t id) { return DsMap_Get(id); }
    static CDS_List* List(int32_t id) {
        const DsIdTable* t = Ds_Table(DS_KIND_LIST);
        return id >= 0 && id < t->length ? static_cast<CDS_List*>(t->slots[id]) : nullptr;
    }
    // An id stored with a mark, as ds_map_add_map and ds_list_mark_as_list leave it.
    static RValue Marked(int32_t kind, int32_t id) {
        RValue v = Real(id);
        v.kind |= kind == DS_KIND_MAP ? DS_MARK_MAP : DS_MARK_LIST;
        return v;
    }
};

inline RValue Int32(int32_t n) { return Kind(KIND_INT32, n); }
inline RValue Int64(int64_t n) { return Kind(KIND_INT64, n); }
inline RValue Ref(int32_t type, int32_t index) { return Kind(KIND_REF, RefValue_Make(type, index)); }
