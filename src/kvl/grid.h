// grid[# x, y]: a cell of a ds grid as a proxy of compiled code, read with
// DsGrid_Get, written with DsGrid_Set and updated in place by DsGrid_Update
// (the checked or unchecked behaviour the checked-access flag selects).
//
// The proxy keeps the grid's index and the coordinates, never a cell's
// address: the script code a statement runs (a call in the value of
// grid[# x, y] += f()) may resize or destroy the grid, which moves or frees
// its cells, so every read and write looks the cell up when it happens. A
// read is a counted copy in the proxy's own scratch for the same reason.
//
// A function that reaches one grid's cells many times (a loop) may hold the
// grid in a kvl::GridCursor: kvl::Grid(cursor, x, y) keeps the grid's cells
// and size as they were when the cursor was made, in registers, for as long
// as no grid changed (one compare an access), and goes by id after a change,
// with the same results, messages and errors. A loop along one row holds a
// kvl::GridRow of the cursor: kvl::Grid(row, x) compares only x and the
// stamp. On a grid whose cells were all reals without flags when the cursor
// was made, cursors and rows skip the cell's kind test too (the grid's
// plainReals, ds_grid.h), and compare against a bound word of their own that
// any change of a grid empties instead of the stamp: a row x alone, a cursor
// y against it and x against the width.
#pragma once
#if defined(KORVANE_GAME_CODE) && !defined(KVL_WHOLE_LAYER)
#error "the game's code includes kvl/kvl.h, which closes kvl's inner parts to it"
#endif
#include <concepts>
#include <cstdint>
#include <utility>

#include "kvl/frame.h"
#include "kvl/value.h"
#include "runner/io/ds_grid.h"

namespace kvl {

namespace detail {
// Where a cell proxy finds its grid: by id, looked up at each access ...
// (the value by value, as through a cursor below).
struct GridById {
    int32_t index;
    [[gnu::always_inline]] RValue* Get(RValue* result, int32_t x, int32_t y) const {
        *result = DsGrid_Read(index, x, y);
        return result;
    }
    [[gnu::always_inline]] void Set(int32_t x, int32_t y, const RValue* value) const {
        DsGrid_Store(index, x, y, *value);
    }
    [[gnu::always_inline]] void SetOwned(int32_t x, int32_t y, RValue value) const {
        DsGrid_Store<true>(index, x, y, value);
    }
    template <int32_t Op>
    [[gnu::always_inline]] void Update(int32_t x, int32_t y, RValue value) const {
        DsGrid_Update<Op>(index, x, y, value);
    }
};
// ... or through a cursor the function holds.
struct GridByCursor {
    const DsGridCursor* cursor;
    [[gnu::always_inline]] RValue* Get(RValue* result, int32_t x, int32_t y) const {
        *result = DsGrid_Read(*cursor, x, y);
        return result;
    }
    [[gnu::always_inline]] void Set(int32_t x, int32_t y, const RValue* value) const {
        DsGrid_Store(*cursor, x, y, *value);
    }
    [[gnu::always_inline]] void SetOwned(int32_t x, int32_t y, RValue value) const {
        DsGrid_Store<true>(*cursor, x, y, value);
    }
    template <int32_t Op>
    [[gnu::always_inline]] void Update(int32_t x, int32_t y, RValue value) const {
        DsGrid_Update<Op>(*cursor, x, y, value);
    }
};
// ... or through one row of a cursor's grid.
struct GridByRow {
    DsGridRow* row;
    [[gnu::always_inline]] RValue* Get(RValue* result, int32_t x, int32_t) const {
        *result = DsGrid_Read(*row, x);
        return result;
    }
    [[gnu::always_inline]] void Set(int32_t x, int32_t, const RValue* value) const { DsGrid_Store(*row, x, *value); }
    [[gnu::always_inline]] void SetOwned(int32_t x, int32_t, RValue value) const { DsGrid_Store<true>(*row, x, value); }
    template <int32_t Op>
    [[gnu::always_inline]] void Update(int32_t x, int32_t, RValue value) const {
        DsGrid_Update<Op>(*row, x, value);
    }
};
}  // namespace detail

template <class Where>
class BasicGridCell : public detail::ProxyBase {
public:
    // A cell is read into a value: kvl::Value v = kvl::Grid(g, x, y);
    BasicGridCell(const BasicGridCell&) = delete;

    template <class T>
    requires detail::IsOperand<T> &&(!std::derived_from<T, Value>)void operator=(T&& value) && {
        where_.Set(x_, y_, &detail::Operand(std::forward<T>(value)).Get());
    }
    // A temporary (grid[# x, y] = a + b): the store takes its count over, so
    // nothing is left to release at the statement's end.
    template <class V>
    requires std::derived_from<V, Value>
    [[gnu::always_inline]] void operator=(V&& value) && { where_.SetOwned(x_, y_, detail::Access::Take(value)); }
    explicit operator bool() const&& { return RValue_ToBool(&Get()); }
    double AsReal() const&& { return RValue_AsReal(&Get()); }

    template <class B>
    requires detail::IsOperand<B>
    [[gnu::always_inline]] void operator+=(B&& b) && {
        static_assert(detail::OrderOf<B>() != detail::Order::kCall, KVL_ORDER_MESSAGE);
        where_.template Update<DSGRID_COMPOUND_ADD>(x_, y_, detail::Bits(b));
    }
    template <class B>
    requires detail::IsOperand<B>
    [[gnu::always_inline]] void operator-=(B&& b) && {
        static_assert(detail::OrderOf<B>() != detail::Order::kCall, KVL_ORDER_MESSAGE);
        where_.template Update<DSGRID_COMPOUND_SUB>(x_, y_, detail::Bits(b));
    }
    template <class B>
    requires detail::IsOperand<B>
    [[gnu::always_inline]] void operator*=(B&& b) && {
        static_assert(detail::OrderOf<B>() != detail::Order::kCall, KVL_ORDER_MESSAGE);
        where_.template Update<DSGRID_COMPOUND_MUL>(x_, y_, detail::Bits(b));
    }
    template <class B>
    requires detail::IsOperand<B>
    void operator/=(B&& b) && {
        static_assert(detail::OrderOf<B>() != detail::Order::kCall, KVL_ORDER_MESSAGE);
        where_.template Update<DSGRID_COMPOUND_DIV>(x_, y_, detail::Bits(b));
    }
    template <class B>
    requires detail::IsOperand<B>
    void operator%=(B&& b) && {
        static_assert(detail::OrderOf<B>() != detail::Order::kCall, KVL_ORDER_MESSAGE);
        where_.template Update<DSGRID_COMPOUND_MOD>(x_, y_, detail::Bits(b));
    }
    [[gnu::always_inline]] void operator++() && { where_.template Update<DSGRID_COMPOUND_INCREMENT>(x_, y_, RValue{}); }
    [[gnu::always_inline]] void operator--() && { where_.template Update<DSGRID_COMPOUND_DECREMENT>(x_, y_, RValue{}); }
    Value operator++(int) && {
        Value before(Get());
        where_.template Update<DSGRID_COMPOUND_INCREMENT>(x_, y_, RValue{});
        return before;
    }
    Value operator--(int) && {
        Value before(Get());
        where_.template Update<DSGRID_COMPOUND_DECREMENT>(x_, y_, RValue{});
        return before;
    }

private:
    template <class>
    friend class detail::Room;
    friend struct detail::Access;
    BasicGridCell() noexcept {}  // empty: only the scratch
    BasicGridCell(Where where, int32_t x, int32_t y) noexcept : where_(where), x_(x), y_(y) {}

    const RValue& Get() const {
        where_.Get(scratch_.Fresh(), x_, y_);
        return scratch_.Get();
    }

    Where where_;
    int32_t x_;
    int32_t y_;
    mutable detail::Scratch scratch_;
};

using GridCell = BasicGridCell<detail::GridById>;
using GridCursorCell = BasicGridCell<detail::GridByCursor>;
using GridRowCell = BasicGridCell<detail::GridByRow>;

// A grid held for many accesses by one function: var g = grid; ... g[# x, y]
// in a loop. Made from the grid's id (a ds_grid reference or its number, as
// a plain integer or a value converted as a builtin's integer argument is);
// it follows the id, never the grid it first found.
class GridCursor : public DsGridCursor {
public:
    [[gnu::always_inline]] explicit GridCursor(int32_t grid) : DsGridCursor(grid) {}
    [[gnu::always_inline]] explicit GridCursor(const detail::Operand& grid)
        : DsGridCursor(RValue_ToInt32(&grid.Get())) {}
    GridCursor(const GridCursor&) = delete;
    GridCursor& operator=(const GridCursor&) = delete;
};

// One row of a cursor's grid, for a loop along it: for (y ...) { kvl::GridRow
// row(g, y); for (x ...) kvl::Grid(row, x) ... }. The row's address and
// bounds are taken once; each access compares x and the grid-change stamp,
// or on a grid of plain reals x alone against the row's bound word.
// Once a read leaves the fast path the row goes by id for the rest of its
// life, with the same results, messages and errors.
class GridRow : public DsGridRow {
public:
    [[gnu::always_inline]] GridRow(const GridCursor& grid, int32_t y) : DsGridRow(grid, y) {}
    [[gnu::always_inline]] GridRow(const GridCursor& grid, const detail::Operand& y)
        : DsGridRow(grid, RValue_ToInt32(&y.Get())) {}
    GridRow(const GridRow&) = delete;
    GridRow& operator=(const GridRow&) = delete;
};

// grid[# x, y] with the grid's id (a ds_grid reference or its number) and
// the coordinates as plain integers, the way compiled code passes them.
template <class G, class X, class Y>
requires(std::same_as<G, int32_t>&& std::same_as<X, int32_t>&& std::same_as<Y, int32_t>) inline GridCell&& Grid(
    G grid, X x, Y y, detail::Room<GridCell>&& room = {}) {
    return room.Make(detail::GridById{grid}, x, y);
}
namespace detail {
// A grid's or cell's coordinate as a builtin's integer argument is converted,
// read where the cell is made: it calls nothing (a call's result goes
// through a local first).
template <class T>
[[gnu::always_inline]] inline int32_t Coordinate(T&& v) {
    static_assert(OrderOf<T>() != Order::kCall, KVL_ORDER_MESSAGE);
    return RValue_ToInt32(&Operand(std::forward<T>(v)).Get());
}
}  // namespace detail
// ... and as values (each converted as a builtin's integer argument is).
template <class G, class X, class Y>
requires detail::IsOperand<G> && detail::IsOperand<X> && detail::IsOperand<Y> &&
    (!(std::same_as<std::remove_cvref_t<G>, int32_t> && std::same_as<std::remove_cvref_t<X>, int32_t> &&
       std::same_as<std::remove_cvref_t<Y>, int32_t>)) inline GridCell&& Grid(G&& grid, X&& x, Y&& y,
                                                                              detail::Room<GridCell>&& room = {}) {
    const int32_t g = detail::Coordinate(std::forward<G>(grid)), cx = detail::Coordinate(std::forward<X>(x)),
                  cy = detail::Coordinate(std::forward<Y>(y));
    return room.Make(detail::GridById{g}, cx, cy);
}
// g[# x, y] through a cursor, the coordinates as plain integers ...
template <class X, class Y>
requires(std::same_as<X, int32_t>&& std::same_as<Y, int32_t>) inline GridCursorCell&& Grid(
    GridCursor& grid, X x, Y y, detail::Room<GridCursorCell>&& room = {}) {
    return room.Make(detail::GridByCursor{&grid}, x, y);
}
// ... and as values.
template <class X, class Y>
requires detail::IsOperand<X> && detail::IsOperand<Y> &&
    (!(std::same_as<std::remove_cvref_t<X>, int32_t> &&
       std::same_as<std::remove_cvref_t<Y>, int32_t>)) inline GridCursorCell&& Grid(GridCursor& grid, X&& x, Y&& y,
                                                                                    detail::Room<GridCursorCell>&&
                                                                                        room = {}) {
    const int32_t cx = detail::Coordinate(std::forward<X>(x)), cy = detail::Coordinate(std::forward<Y>(y));
    return room.Make(detail::GridByCursor{&grid}, cx, cy);
}

// row[# x] of a row: g[# x, y] with the row's y, x as a plain integer ...
template <class X>
requires std::same_as<X, int32_t>
inline GridRowCell&& Grid(GridRow& row, X x, detail::Room<GridRowCell>&& room = {}) {
    return room.Make(detail::GridByRow{&row}, x, row.y);
}
// ... and as a value.
template <class X>
requires detail::IsOperand<X> &&
    (!std::same_as<std::remove_cvref_t<X>, int32_t>)inline GridRowCell&& Grid(GridRow& row, X&& x,
                                                                              detail::Room<GridRowCell>&& room = {}) {
    return room.Make(detail::GridByRow{&row}, detail::Coordinate(std::forward<X>(x)), row.y);
}

}  // namespace kvl
