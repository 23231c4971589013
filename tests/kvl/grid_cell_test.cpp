// grid[# x, y] in compiled code: reads, stores and the compound forms. The
// compound forms update a number cell in place and hand everything else to a
// slow path; whatever the kinds, the result must be what reading the cell,
// applying the value layer's compound routine and storing it back gives. The
// cell is looked up when the operation runs, so a grid resized or destroyed
// while the value was computed is never written through an old address.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kvl/kvl.h"
#include "kvl/raw.h"
#include "runner/io/ds_core.h"
#include "runner/io/ds_grid.h"
#include "runner/io/ds_ids.h"
#include "support/capture.h"
#include "support/runtime_state.h"
#include "support/value_bits.h"
#include "value_kinds.h"

namespace {

class KvlGridCell : public ::testing::Test {
protected:
    void SetUp() override {
        RuntimeState_Reset();
        RuntimeState_MakeGlobals();
        Ds_ResetTables();
        Error_SetThrowing(true);
    }
    void TearDown() override {
        DsGrid_SetCheckedAccess(true);
        Ds_DestroyAll();
        Ds_ResetTables();
        RuntimeState_Reset();
    }
};

std::string CellOf(int32_t grid, int32_t x, int32_t y) {
    kvl::Value v;
    DsGrid_Get(kvl::raw::Slot(v), grid, x, y);
    return Describe(kvl::raw::Get(v));
}

// What the operation did: "error" when it raised, then the cell.
std::string Outcome(int32_t grid, const std::function<void()>& op) { return KvlRaised(op) + CellOf(grid, 0, 0); }

// The rows of a cursor's grid, each taken when first reached and then held
// (as a loop along a row holds it) while the grid changes around it.
class RowsOf {
public:
    explicit RowsOf(const kvl::GridCursor& cursor) : cursor_(cursor) {}
    kvl::GridRow& Row(int32_t y) {
        std::unique_ptr<kvl::GridRow>& row = rows_[y];
        if (!row) row = std::make_unique<kvl::GridRow>(cursor_, y);
        return *row;
    }

private:
    const kvl::GridCursor& cursor_;
    std::map<int32_t, std::unique_ptr<kvl::GridRow>> rows_;
};

// grid[# x, y] by id, through a cursor, or through the cursor's row y: one
// walk or case written once runs through each (the cell lives to the end of
// the statement, as kvl::Grid's does).
kvl::GridCell&& At(int32_t& g, int32_t x, int32_t y, kvl::detail::Room<kvl::GridCell>&& room = {}) {
    return kvl::Grid(g, x, y, std::move(room));
}
kvl::GridCursorCell&& At(kvl::GridCursor& g, int32_t x, int32_t y,
                         kvl::detail::Room<kvl::GridCursorCell>&& room = {}) {
    return kvl::Grid(g, x, y, std::move(room));
}
kvl::GridRowCell&& At(RowsOf& rows, int32_t x, int32_t y, kvl::detail::Room<kvl::GridRowCell>&& room = {}) {
    return kvl::Grid(rows.Row(y), x, std::move(room));
}

struct Compound {
    const char* name;
    int32_t op;
    std::function<void(int32_t, const kvl::Value&)> kvl;
    std::function<void(kvl::GridCursor&, const kvl::Value&)> cursor;  // the same through a cursor
    std::function<void(kvl::GridRow&, const kvl::Value&)> row;        // and through its row 0
};

const std::vector<Compound>& Compounds() {
    using C = kvl::GridCursor;
    using R = kvl::GridRow;
    static const std::vector<Compound> forms = {
        {"+=", DSGRID_COMPOUND_ADD, [](int32_t g, const kvl::Value& v) { kvl::Grid(g, 0, 0) += v; },
         [](C& g, const kvl::Value& v) { kvl::Grid(g, 0, 0) += v; },
         [](R& r, const kvl::Value& v) { kvl::Grid(r, 0) += v; }},
        {"-=", DSGRID_COMPOUND_SUB, [](int32_t g, const kvl::Value& v) { kvl::Grid(g, 0, 0) -= v; },
         [](C& g, const kvl::Value& v) { kvl::Grid(g, 0, 0) -= v; },
         [](R& r, const kvl::Value& v) { kvl::Grid(r, 0) -= v; }},
        {"*=", DSGRID_COMPOUND_MUL, [](int32_t g, const kvl::Value& v) { kvl::Grid(g, 0, 0) *= v; },
         [](C& g, const kvl::Value& v) { kvl::Grid(g, 0, 0) *= v; },
         [](R& r, const kvl::Value& v) { kvl::Grid(r, 0) *= v; }},
        {"/=", DSGRID_COMPOUND_DIV, [](int32_t g, const kvl::Value& v) { kvl::Grid(g, 0, 0) /= v; },
         [](C& g, const kvl::Value& v) { kvl::Grid(g, 0, 0) /= v; },
         [](R& r, const kvl::Value& v) { kvl::Grid(r, 0) /= v; }},
        {"%=", DSGRID_COMPOUND_MOD, [](int32_t g, const kvl::Value& v) { kvl::Grid(g, 0, 0) %= v; },
         [](C& g, const kvl::Value& v) { kvl::Grid(g, 0, 0) %= v; },
         [](R& r, const kvl::Value& v) { kvl::Grid(r, 0) %= v; }},
        {"++", DSGRID_COMPOUND_INCREMENT, [](int32_t g, const kvl::Value&) { ++kvl::Grid(g, 0, 0); },
         [](C& g, const kvl::Value&) { ++kvl::Grid(g, 0, 0); },
         [](R& r, const kvl::Value&) { ++kvl::Grid(r, 0); }},
        {"--", DSGRID_COMPOUND_DECREMENT, [](int32_t g, const kvl::Value&) { --kvl::Grid(g, 0, 0); },
         [](C& g, const kvl::Value&) { --kvl::Grid(g, 0, 0); },
         [](R& r, const kvl::Value&) { --kvl::Grid(r, 0); }},
    };
    return forms;
}

// The same operation as separate steps: read, the value layer's routine, store.
void ReadOperateWrite(int32_t grid, int32_t op, const kvl::Value& v) {
    kvl::Value cell;
    DsGrid_Get(kvl::raw::Slot(cell), grid, 0, 0);
    RValue* c = kvl::raw::Slot(cell);
    const RValue* b = &kvl::raw::Get(v);
    switch (op) {
        case DSGRID_COMPOUND_ADD: RValue_AddAssign(c, b); break;
        case DSGRID_COMPOUND_SUB: RValue_SubAssign(c, b); break;
        case DSGRID_COMPOUND_MUL: RValue_MulAssign(c, b); break;
        case DSGRID_COMPOUND_DIV: RValue_DivAssign(c, b); break;
        case DSGRID_COMPOUND_MOD: RValue_ModAssign(c, b); break;
        case DSGRID_COMPOUND_INCREMENT: RValue_Increment(c); break;
        case DSGRID_COMPOUND_DECREMENT: RValue_Decrement(c); break;
    }
    DsGrid_Set(grid, 0, 0, c);
}

std::vector<kvl::Value> Kinds() { return KvlValueKinds(); }

// Calls f(a, b, what) for every pair of the kinds, with checked access on
// and then off; what names the pair and the mode.
template <class F>
void ForEveryPairOfKinds(F&& f) {
    const std::vector<kvl::Value> kinds = Kinds();
    for (bool checked : {true, false}) {
        DsGrid_SetCheckedAccess(checked);
        for (const kvl::Value& a : kinds)
            for (const kvl::Value& b : kinds) {
                const std::string mode = checked ? " checked" : " unchecked";
                f(a, b, Describe(kvl::raw::Get(a)) + " then " + Describe(kvl::raw::Get(b)) + mode);
            }
    }
}

TEST_F(KvlGridCell, CompoundFormsAnswerAsReadOperateWriteForEveryPairOfKinds) {
    const int32_t in = DsGrid_CreateIndex(2, 2), ref = DsGrid_CreateIndex(2, 2);
    kvl::GridCursor cursor(in);  // held over every case
    const std::vector<kvl::Value> kinds = Kinds();
    for (bool checked : {true, false}) {
        DsGrid_SetCheckedAccess(checked);
        for (const std::string via : {"by id", "through a cursor", "through a row"})
            for (const Compound& form : Compounds())
                for (const kvl::Value& a : kinds)
                    for (const kvl::Value& b : kinds) {
                        DsGrid_Set(in, 0, 0, &kvl::raw::Get(a));
                        DsGrid_Set(ref, 0, 0, &kvl::raw::Get(a));
                        const std::string expected = Outcome(ref, [&] { ReadOperateWrite(ref, form.op, b); });
                        kvl::GridRow row(cursor, 0);  // fresh: a row goes by id once it left the fast path
                        const std::string got = Outcome(in, [&] {
                            if (via == "by id") form.kvl(in, b);
                            else if (via == "through a cursor") form.cursor(cursor, b);
                            else form.row(row, b);
                        });
                        EXPECT_EQ(got, expected) << form.name << " on " << Describe(kvl::raw::Get(a)) << " with "
                                                 << Describe(kvl::raw::Get(b))
                                                 << (checked ? " checked " : " unchecked ") << via;
                    }
    }
}

// Compiled code's read and store through a cursor or a row, off their fast
// paths too (a cell of another kind, a value of another kind stored, a sum
// the value layer makes), answer as by id: the value read, what raised, the
// cell left, the counts of the strings kept.
TEST_F(KvlGridCell, ReadAndStoreOfEveryPairOfKindsAnswerAsById) {
    ForEveryPairOfKinds([](const kvl::Value& a, const kvl::Value& b, const std::string& what) {
        // One statement on each side: the cell read, b stored, then cell = cell + b.
        const auto run = [&](int32_t g, auto& where) {
            std::string s = "read " + Describe(kvl::raw::Get(kvl::Value(At(where, 0, 0))));
            At(where, 0, 0) = b;
            s += ", stored " + CellOf(g, 0, 0);
            return s + ", sum " + Outcome(g, [&] { At(where, 0, 0) = At(where, 0, 0) + b; });
        };
        int32_t byId = DsGrid_CreateIndex(2, 1);
        kvl::Grid(byId, 0, 0) = a;
        const std::string expected = run(byId, byId);
        for (const bool viaCursor : {true, false}) {
            const int32_t g = DsGrid_CreateIndex(2, 1);
            kvl::Grid(g, 0, 0) = a;
            kvl::GridCursor cursor(g);  // made after: a plain real grid only when a is one
            RowsOf rows(cursor);
            const std::string got = viaCursor ? run(g, cursor) : run(g, rows);
            EXPECT_EQ(got, expected) << what << (viaCursor ? " through a cursor" : " through a row");
            DsGrid_Destroy(g);
        }
        DsGrid_Destroy(byId);
    });
    // A temporary's count is taken over by the store, also when the store
    // raises or finds no cell (the sanitizers' leak check sees the rest).
    for (bool checked : {true, false}) {
        DsGrid_SetCheckedAccess(checked);
        const int32_t g = DsGrid_CreateIndex(2, 1);
        kvl::GridCursor cursor(g);
        RowsOf rows(cursor);
        rows.Row(0);
        DsGrid_Destroy(g);
        int32_t byId = g;
        const kvl::Value text = kvl::String("ab");
        const auto store = [&](auto& where) {
            ConsoleCapture console;
            try {
                At(where, 0, 0) = text + "cd"_k;
                return std::string("quiet");
            } catch (const kvl::Exception&) {
                return std::string("raised");
            }
        };
        for (const std::string& got : {store(byId), store(cursor), store(rows)})
            EXPECT_EQ(got, checked ? "raised" : "quiet");
    }
}

// Compiled code's read and store by id take and give the value by value:
// for every pair of kinds, the cell read and the cell a store leaves (of a
// value kept and of a temporary) are what DsGrid_Get and DsGrid_Set give.
TEST_F(KvlGridCell, ReadAndStoreByIdAnswerAsTheDirectAccessors) {
    ForEveryPairOfKinds([](const kvl::Value& a, const kvl::Value& b, const std::string& what) {
        SCOPED_TRACE(what);
        const int32_t viaKvl = DsGrid_CreateIndex(2, 1), direct = DsGrid_CreateIndex(2, 1);
        for (int32_t g : {viaKvl, direct}) DsGrid_Set(g, 0, 0, &kvl::raw::Get(a));
        EXPECT_EQ(Describe(kvl::raw::Get(kvl::Value(kvl::Grid(viaKvl, 0, 0)))), CellOf(direct, 0, 0));
        kvl::Grid(viaKvl, 0, 0) = b;
        DsGrid_Set(direct, 0, 0, &kvl::raw::Get(b));
        EXPECT_EQ(CellOf(viaKvl, 0, 0), CellOf(direct, 0, 0));
        kvl::Grid(viaKvl, 1, 0) = kvl::Value(kvl::Grid(viaKvl, 0, 0));
        EXPECT_EQ(CellOf(viaKvl, 1, 0), CellOf(direct, 0, 0)) << "a temporary stored";
        DsGrid_Destroy(viaKvl);
        DsGrid_Destroy(direct);
    });
}

TEST_F(KvlGridCell, ReadsStoresAndPostfixSteps) {
    const int32_t g = DsGrid_CreateIndex(3, 2);
    kvl::Grid(g, 2, 1) = 5;
    kvl::Value grid = kvl::raw::Adopt([&] {
        RValue r{};
        RValue_InitRef(&r, REFTYPE_DS_GRID, g);
        return r;
    }());
    // The id as a reference and coordinates as values convert as builtin
    // arguments do, also for a cursor and a row.
    const kvl::Value two = 2.0, one = 1.0;
    const kvl::Value read = kvl::Grid(grid, two, one);
    EXPECT_EQ(read.AsReal(), 5);
    const kvl::GridCursor cursor(grid);
    kvl::GridRow row(cursor, one);
    EXPECT_EQ(kvl::Value(kvl::Grid(row, two)).AsReal(), 5);
    EXPECT_EQ(row.width, 3u) << "reading a real retired the row: every later access went by id";
    EXPECT_EQ(*row.bound, 3u) << "a grid of reals lost its fast row";
    const kvl::Value before = kvl::Grid(g, 2, 1)++;
    EXPECT_EQ(before.AsReal(), 5);
    EXPECT_EQ(kvl::Value(kvl::Grid(g, 2, 1)).AsReal(), 6);
    // A string stored and concatenated in place keeps its count right.
    kvl::Grid(g, 0, 0) = "ab"_k;
    kvl::Grid(g, 0, 0) += kvl::Grid(g, 0, 0);
    EXPECT_STREQ(kvl::Value(kvl::Grid(g, 0, 0)).Text(), "abab");
}

TEST_F(KvlGridCell, OutsideTheGridWarnsWhenCheckedAndIsQuietWhenNot) {
    const int32_t g = DsGrid_CreateIndex(3, 2);
    Error_SetThrowing(false);
    struct Case {
        bool checked;
        const char* console;
    };
    for (const Case& c : {Case{true,
                               "Warning! - <unknown>(0) : Grid 0, index out of bounds reading [3,0] - size is [3,2]\n\n"
                               "Warning! - <unknown>(0) : Grid 0, index out of bounds writing [3,0] - size is [3,2]\n\n"},
                          Case{false, ""}}) {
        DsGrid_SetCheckedAccess(c.checked);
        ConsoleCapture console;
        EXPECT_TRUE(kvl::Value(kvl::Grid(g, 3, 0)).IsUndefined());
        kvl::Grid(g, 3, 0) = 1;
        EXPECT_EQ(console.all(), c.console);
        Error_ClearPending();
    }
}

// A cursor or row of a grid of plain reals reads and stores without testing
// the cells' kinds: another value stored between two of its accesses, by any
// other way, must still be read as itself and released when the row stores
// over it.
TEST_F(KvlGridCell, CursorsAndRowsOfRealsSeeOtherValuesStoredBetweenTheirAccesses) {
    const kvl::Value text = "ab"_k;
    RValue flagged = kvl::raw::Get(kvl::Value(4.0));
    flagged.flags = 0x13;
    const struct {
        const char* what;
        std::function<void(int32_t)> store;  // puts something other than a plain real at (1, 0)
    } cases[] = {
        {"by id", [&](int32_t g) { kvl::Grid(g, 1, 0) = text; }},
        {"cell op", [&](int32_t g) { DsGrid_Find(g)->ApplyAt(g, DSGRID_OP_SET, 1, 0, &kvl::raw::Get(text)); }},
        {"clear", [&](int32_t g) { DsGrid_Find(g)->Clear(&kvl::raw::Get(text)); }},
        {"text", [](int32_t g) { Grid_SetCellFromText(DsGrid_Find(g), 1, 0, "cd"); }},
        {"a real with flags", [&](int32_t g) { DsGrid_Set(g, 1, 0, &flagged); }},
        {"another cursor's row", [&](int32_t g) {
             const kvl::GridCursor other(g);
             kvl::GridRow row(other, 0);
             kvl::Grid(row, 1) = text;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t g = DsGrid_CreateIndex(3, 1);
        kvl::GridCursor held(g);  // made while every cell is a plain real
        kvl::GridRow row(held, 0);
        kvl::Grid(row, 0) = 2;
        EXPECT_EQ(kvl::Value(kvl::Grid(row, 0)).AsReal(), 2);
        const std::string before = CellOf(g, 1, 0);
        c.store(g);
        const std::string stored = CellOf(g, 1, 0);
        EXPECT_NE(stored, before) << "nothing else was stored";
        EXPECT_EQ(Describe(kvl::raw::Get(kvl::Value(kvl::Grid(row, 1)))), stored);
        EXPECT_EQ(Describe(kvl::raw::Get(kvl::Value(kvl::Grid(held, 1, 0)))), stored) << "through the cursor";
        kvl::Grid(row, 1) = 7;
        EXPECT_EQ(kvl::Value(kvl::Grid(g, 1, 0)).AsReal(), 7);
        EXPECT_EQ(DsGrid_Find(g)->cells[1].flags, 0u);
        DsGrid_Destroy(g);
    }
}

// A cursor or row of plain reals owns one of the few row bounds while it
// lives: those past them, and rows of a cursor whose grid changed after it was
// made, own none and still read and store every cell; a bound comes back when
// its owner ends, also when an error leaves the loop.
TEST_F(KvlGridCell, CursorsAndRowsOwnTheirBoundsOnlyWhileTheyLive) {
    const int32_t rows = kDsGridRowBounds + 6;
    const int32_t g = DsGrid_CreateIndex(2, rows);
    {
        const kvl::GridCursor cursor(g);
        EXPECT_EQ(*cursor.bound, uint64_t(rows));
        std::vector<std::unique_ptr<kvl::GridRow>> held;
        for (int32_t y = 0; y < rows; ++y) {
            held.push_back(std::make_unique<kvl::GridRow>(cursor, y));
            EXPECT_EQ(*held.back()->bound != 0, y < kDsGridRowBounds - 1) << y;
        }
        for (int32_t y = 0; y < rows; ++y) {
            kvl::Grid(*held[y], 1) += y;
            kvl::Grid(*held[y], 0) = kvl::Value(kvl::Grid(*held[y], 1)).AsReal() * 2;
        }
        for (int32_t y = 0; y < rows; ++y) {
            EXPECT_EQ(DsGrid_Find(g)->Cell(0, y)->real, 2 * y) << y;
            EXPECT_EQ(DsGrid_Find(g)->Cell(1, y)->real, y) << y;
        }
        // A cursor made while every bound is owned goes the counted way.
        kvl::GridCursor late(g);
        EXPECT_EQ(*late.bound, 0u);
        kvl::Grid(late, 1, rows - 1) += 1;
        EXPECT_EQ(kvl::Value(kvl::Grid(late, 1, rows - 1)).AsReal(), rows);
    }
    EXPECT_EQ(g_DsGridRowBoundsOwned, 0u) << "ended cursors or rows kept their bounds";

    // Made before the grid was resized: the cursor's bound is emptied, a row of
    // it takes none, and both reach the grid as it is now.
    kvl::GridCursor before(g);
    DsGrid_Find(g)->Resize(1, 1);
    EXPECT_EQ(*before.bound, 0u);
    kvl::GridRow stale(before, 0);
    EXPECT_EQ(*stale.bound, 0u);
    kvl::Grid(stale, 1) = 5;  // outside the grid now: nothing stored
    kvl::Grid(before, 0, 1) = 5;
    EXPECT_EQ(kvl::Value(kvl::Grid(stale, 0)).AsReal(), 0);
    EXPECT_EQ(kvl::Value(kvl::Grid(before, 0, 0)).AsReal(), 0);
    EXPECT_EQ(DsGrid_Find(g)->CellCount(), 1);

    // An error raised in a row's loop (the grid destroyed under it, read
    // checked) ends the cursor and the row on their way out.
    const int32_t h = DsGrid_CreateIndex(2, 1);
    try {
        const kvl::GridCursor cursor(h);
        kvl::GridRow row(cursor, 0);
        DsGrid_Destroy(h);
        kvl::Value v = kvl::Grid(row, 0);
        ADD_FAILURE() << "a read of a destroyed grid did not raise";
    } catch (const kvl::Exception&) {
    }
    EXPECT_EQ(g_DsGridRowBoundsOwned, 1u) << "only the cursor made before the resize holds one";
}

// The value of the compound form calls code that changes the grid (kept in
// a local first: the script reads the cell before the call, kvl after, so a
// call is no operand of a compound form): the cell is found after that, in
// the grid as it now is.
kvl::Value ResizeThenGive(int32_t grid, int32_t w, int32_t h, kvl::Value v) {
    DsGrid_Find(grid)->Resize(w, h);
    return v;
}
kvl::Value DestroyThenGive(int32_t grid, kvl::Value v) {
    DsGrid_Destroy(grid);
    return v;
}

// By id, through a cursor made before any of it, and through rows of that
// cursor, each held from its first use on (`where` is any of them).
TEST_F(KvlGridCell, GridResizedOrDestroyedWhileTheValueIsComputed) {
    const auto run = [](int32_t g, auto& where, bool checked) {
        At(where, 2, 1) = 10;
        // Grown: the cells move; both paths land in the new block.
        kvl::Value given = ResizeThenGive(g, 64, 64, 5);
        At(where, 2, 1) += given;
        At(where, 1, 1) = "ab"_k;
        given = ResizeThenGive(g, 128, 64, "cd"_k);
        At(where, 1, 1) += given;
        EXPECT_EQ(kvl::Value(At(where, 2, 1)).AsReal(), 15);
        EXPECT_STREQ(kvl::Value(At(where, 1, 1)).Text(), "abcd");
        EXPECT_EQ(kvl::Value(At(where, 3, 1)).AsReal(), 0);
        ++At(where, 127, 63);  // a cell only the grown grid has
        EXPECT_EQ(kvl::Value(kvl::Grid(g, 127, 63)).AsReal(), 1);
        // A new size clears every cell.
        DsGrid_Find(g)->SetSize(3, 2);
        At(where, 1, 1) += 7;
        EXPECT_EQ(kvl::Value(kvl::Grid(g, 1, 1)).AsReal(), 7);
        EXPECT_EQ(kvl::Value(At(where, 2, 1)).AsReal(), 0);
        // Shrunk past the cell: it reads as undefined, to which a number does not add.
        ConsoleCapture console;
        given = ResizeThenGive(g, 1, 1, 5);
        EXPECT_THROW(At(where, 2, 1) += given, kvl::Exception);
        EXPECT_EQ(DsGrid_Find(g)->CellCount(), 1);
        EXPECT_EQ(console.contains("out of bounds reading [2,1] - size is [1,1]"), checked);
        // Destroyed: nothing is written anywhere.
        given = DestroyThenGive(g, 1);
        EXPECT_THROW(At(where, 0, 0) += given, kvl::Exception);
        EXPECT_EQ(DsGrid_Find(g), nullptr);
        Error_ClearPending();
    };
    for (bool checked : {true, false}) {
        DsGrid_SetCheckedAccess(checked);
        int32_t g = DsGrid_CreateIndex(3, 2);
        run(g, g, checked);
        g = DsGrid_CreateIndex(3, 2);
        kvl::GridCursor cursor(g);
        run(g, cursor, checked);
        g = DsGrid_CreateIndex(3, 2);
        kvl::GridCursor rowsOf(g);
        RowsOf rows(rowsOf);
        run(g, rows, checked);
    }
}

// One cursor serves a whole walk. Walks that leave a row, step outside the
// grid on either side (y = -1 is the largest row number as unsigned,
// INT32_MIN the smallest), start outside on a fresh cursor or on an empty
// grid, change the grid's size midway, or make another grid midway (the
// cursor's grid unchanged, the cursor no longer trusted) must read, write and
// warn exactly as the accessors by id do; so must the cursor's rows, each
// taken at the step that first reaches it and held to the end of the walk.
TEST_F(KvlGridCell, CursorWalksMatchAccessByIdWhereverTheyGo) {
    using Walk = std::vector<std::pair<int32_t, int32_t>>;
    const struct {
        const char* what;
        int32_t width, height;
        Walk walk;
        int32_t resizeAt;  // index in the walk before which the grid becomes 2 x 5; -1: never
        int32_t otherAt = -1;  // index before which another grid is made; -1: never
    } cases[] = {
        {"along rows", 4, 3, {{0, 0}, {1, 0}, {3, 0}, {0, 1}, {3, 2}}, -1},
        {"down columns", 4, 3, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {3, 2}}, -1},
        {"off each side", 4, 3, {{1, 1}, {4, 1}, {-1, 1}, {1, 3}, {1, -1}, {2, 1}, {INT32_MIN, 1}, {1, INT32_MIN}}, -1},
        {"outside first", 4, 3, {{0, -1}, {0, 0}, {0, -1}, {1, -1}}, -1},
        {"empty grid", 0, 0, {{0, -1}, {0, 0}, {-1, -1}}, -1},
        {"one row", 3, 1, {{2, 0}, {2, 1}, {2, -1}, {0, 0}}, -1},
        {"resized in a row", 4, 3, {{1, 1}, {3, 1}, {1, 1}, {3, 1}, {1, 4}, {0, 2}}, 2},
        {"another grid made", 4, 3, {{1, 1}, {3, 1}, {3, 2}, {4, 1}, {0, 0}}, -1, 2},
    };
    for (bool checked : {true, false}) {
        DsGrid_SetCheckedAccess(checked);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (checked ? " checked" : " unchecked"));
            // Two grids of the same shape and values, one walked by id, one through a cursor.
            const int32_t byId = DsGrid_CreateIndex(c.width, c.height);
            const int32_t viaCursor = DsGrid_CreateIndex(c.width, c.height);
            const int32_t viaRows = DsGrid_CreateIndex(c.width, c.height);
            for (int32_t g : {byId, viaCursor, viaRows})
                for (int32_t y = 0; y < c.height; ++y)
                    for (int32_t x = 0; x < c.width; ++x) kvl::Grid(g, x, y) = x + 10 * y;
            kvl::GridCursor cursor(viaCursor);
            const kvl::GridCursor rowsCursor(viaRows);
            RowsOf rows(rowsCursor);
            int32_t other = -1;
            for (size_t i = 0; i < c.walk.size(); ++i) {
                if (int32_t(i) == c.resizeAt)
                    for (int32_t g : {byId, viaCursor, viaRows}) DsGrid_Find(g)->Resize(2, 5);
                if (int32_t(i) == c.otherAt) other = DsGrid_CreateIndex(1, 1);
                const auto [x, y] = c.walk[i];
                SCOPED_TRACE("step " + std::to_string(i));
                // What one access of each kind does on one side, the grid's id left out of the messages.
                const auto step = [&](int32_t g, auto& where) {
                    ConsoleCapture capture;
                    std::string s = "read " + Describe(kvl::raw::Get(kvl::Value(At(where, x, y))));
                    At(where, x, y) = kvl::Value(100 + int32_t(i));
                    try {
                        At(where, x, y) += 1;
                    } catch (const kvl::Exception&) {
                        s += " add raised";
                    }
                    Error_ClearPending();
                    std::string text = capture.all();
                    const std::string id = "Grid " + std::to_string(g);
                    for (size_t at; (at = text.find(id)) != std::string::npos;) text.replace(at, id.size(), "Grid #");
                    return s + " | " + text;
                };
                int32_t byIdWhere = byId;
                const std::string expected = step(byId, byIdWhere);
                EXPECT_EQ(step(viaCursor, cursor), expected);
                EXPECT_EQ(step(viaRows, rows), expected) << "through rows";
            }
            const CDS_Grid* a = DsGrid_Find(byId);
            for (int32_t walked : {viaCursor, viaRows}) {
                const CDS_Grid* b = DsGrid_Find(walked);
                ASSERT_EQ(a->CellCount(), b->CellCount());
                for (int32_t y = 0; y < a->height; ++y)
                    for (int32_t x = 0; x < a->width; ++x) EXPECT_EQ(CellOf(walked, x, y), CellOf(byId, x, y));
            }
            DsGrid_Destroy(byId);
            DsGrid_Destroy(viaCursor);
            DsGrid_Destroy(viaRows);
            if (other >= 0) DsGrid_Destroy(other);
        }
    }
}

// A cursor and its rows follow their id, never the grid first found: another grid made
// in a destroyed grid's slot, or after every table was emptied, is its grid.
TEST_F(KvlGridCell, CursorFollowsItsId) {
    const int32_t g = DsGrid_CreateIndex(3, 2);
    kvl::GridCursor c(g);
    kvl::GridRow row(c, 1);  // so does a row of the cursor
    kvl::Grid(c, 2, 1) = 1;
    kvl::Grid(row, 1) = 2;
    DsGrid_Destroy(g);
    ASSERT_EQ(DsGrid_CreateIndex(4, 4), g);
    kvl::Grid(c, 3, 3) = 9;
    kvl::Grid(c, 3, 3) *= 2;
    kvl::Grid(row, 3) += 5;
    EXPECT_EQ(kvl::Value(kvl::Grid(g, 3, 3)).AsReal(), 18);
    EXPECT_EQ(kvl::Value(kvl::Grid(c, 2, 1)).AsReal(), 0);
    EXPECT_EQ(kvl::Value(kvl::Grid(row, 1)).AsReal(), 0);
    EXPECT_EQ(kvl::Value(kvl::Grid(g, 3, 1)).AsReal(), 5);
    Ds_DestroyAll();
    Ds_ResetTables();
    ASSERT_EQ(DsGrid_CreateIndex(5, 1), 0);
    kvl::GridCursor first(0);
    kvl::Grid(first, 4, 0) = 1;
    Ds_DestroyAll();
    Ds_ResetTables();
    ASSERT_EQ(DsGrid_CreateIndex(6, 1), 0);
    kvl::Grid(first, 5, 0) = 3;
    EXPECT_EQ(kvl::Value(kvl::Grid(0, 5, 0)).AsReal(), 3);
    EXPECT_EQ(kvl::Value(kvl::Grid(0, 4, 0)).AsReal(), 0);
}

// Access by id on a grid of plain reals goes through the id's view, filled by
// an access and emptied by every change of a grid; ids from 64 on have none.
// One script of reads, stores and updates, run on grids 0 and 63 (views) and
// 64 (the table alone), across a string stored and cleared away, a resize, a
// destroy and a new grid in the freed id, must read, write, raise and warn
// alike on the three, checked and unchecked.
TEST_F(KvlGridCell, AccessByIdAnswersAsTheTableAcrossItsView) {
    for (int32_t i = 0; i <= 64; ++i) ASSERT_EQ(DsGrid_CreateIndex(2, 2), i);
    const auto script = [](int32_t g) {
        std::string s;
        const auto step = [&](const char* what, const std::function<void()>& op) {
            ConsoleCapture capture;
            s += what;
            try {
                op();
            } catch (const kvl::Exception&) {
                s += " raised";
            }
            if (Error_Pending()) s += " error";
            Error_ClearPending();
            std::string text = capture.all();
            const std::string id = "Grid " + std::to_string(g);
            for (size_t at; (at = text.find(id)) != std::string::npos;) text.replace(at, id.size(), "Grid #");
            s += " | " + text + "\n";
        };
        // Into a plain real, as a loop reading cells into a number does.
        const auto read = [&](int32_t x, int32_t y) {
            step(("read " + std::to_string(x) + "," + std::to_string(y)).c_str(), [&] {
                kvl::Value v(0.0);
                DsGrid_Get(kvl::raw::Slot(v), g, x, y);
                s += " " + Describe(kvl::raw::Get(v));
            });
        };
        step("store, add", [&] {
            DsGrid_Find(g)->SetSize(2, 2);
            kvl::Grid(g, 1, 1) = 5;
            kvl::Grid(g, 1, 1) += 1.5;
            ++kvl::Grid(g, 1, 1);
        });
        read(1, 1);
        step("store a string", [&] { kvl::Grid(g, 0, 0) = kvl::String("ab"); });
        read(0, 0);
        step("add to the string", [&] { kvl::Grid(g, 0, 0) += kvl::String("c"); });
        read(0, 0);
        step("cleared", [&] {
            const RValue zero = kvl::raw::Get(kvl::Value(0.0));
            DsGrid_Find(g)->Clear(&zero);
            kvl::Grid(g, 1, 0) = 4;
        });
        read(1, 0);
        read(0, 0);
        step("resized to 3 x 1", [&] { DsGrid_Find(g)->Resize(3, 1); });
        read(1, 1);
        read(1, 0);
        step("store and add outside", [&] {
            kvl::Grid(g, 0, 1) = 2;
            kvl::Grid(g, 3, 0) += 1;
        });
        step("store inside", [&] { kvl::Grid(g, 2, 0) = 7; });
        read(2, 0);
        read(-1, 0);
        step("set outside", [&] {
            const RValue one = kvl::raw::Get(kvl::Value(1.0));
            DsGrid_Set(g, -1, 2, &one);
        });
        step("destroyed", [&] { DsGrid_Destroy(g); });
        read(0, 0);
        step("store", [&] { kvl::Grid(g, 0, 0) = 1; });
        step("made again 1 x 1", [&] { s += " id " + std::to_string(DsGrid_CreateIndex(1, 1) - g); });
        read(0, 0);
        read(1, 0);
        return s;
    };
    for (bool checked : {true, false}) {
        SCOPED_TRACE(checked ? "checked" : "unchecked");
        DsGrid_SetCheckedAccess(checked);
        const std::string expected = script(64);
        // The slow paths name the coordinates as given, negative ones too.
        for (const char* warning : {"out of bounds reading [1,1] - size is [3,1]",
                                    "out of bounds reading [-1,0] - size is [3,1]",
                                    "out of bounds writing [-1,2] - size is [3,1]"})
            EXPECT_EQ(expected.find(warning) != std::string::npos, checked) << warning << "\n" << expected;
        for (int32_t g : {0, 63}) EXPECT_EQ(script(g), expected) << "grid " << g;
        // Each grid read once more fills its view, which its next change empties.
        kvl::Value v = kvl::Grid(63, 0, 0);
        EXPECT_EQ(g_DsGridViews[63].width, 1u);
        DsGrid_Find(63)->Resize(2, 1);
        EXPECT_EQ(g_DsGridViews[63].height, 0u);
    }
}

}  // namespace
