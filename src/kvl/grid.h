// grid[# x, y]: a cell of a ds grid as a proxy of compiled code, read with
// DsGrid_Get, written with DsGrid_Set and updated in place by DsGrid_Update
// (the checked or unchecked behaviour the checked-access flag selects).
//
// The proxy keeps the grid's index and the coordinates, never a cell's
// address: the script code a statement runs (a call in the value of
// grid[# x, y] += f()) may resize or destroy the grid, which moves or frees
// its cells, so every read and write looks the cell up when it happens. A
// read is a counted copy in the proxy's own scratch for the same reason.
#pragma once
#include <concepts>
#include <cstdint>
#include <utility>

#include "kvl/frame.h"
#include "kvl/value.h"
#include "runner/io/ds_grid.h"

namespace kvl {

class GridCell : public detail::ProxyBase {
public:
    // A cell is read into a value: kvl::Value v = kvl::Grid(g, x, y);
    GridCell(const GridCell&) = delete;

    template <class T>
        requires detail::IsOperand<T>
    void operator=(T&& value) && {
        DsGrid_Set(index_, x_, y_, &detail::Operand(std::forward<T>(value)).Get());
    }
    explicit operator bool() const&& { return RValue_ToBool(&Get()); }
    double AsReal() const&& { return RValue_AsReal(&Get()); }

    template <class B>
        requires detail::IsOperand<B>
    [[gnu::always_inline]] void operator+=(B&& b) && {
        DsGrid_Update<DSGRID_COMPOUND_ADD>(index_, x_, y_, detail::Bits(b));
    }
    template <class B>
        requires detail::IsOperand<B>
    [[gnu::always_inline]] void operator-=(B&& b) && {
        DsGrid_Update<DSGRID_COMPOUND_SUB>(index_, x_, y_, detail::Bits(b));
    }
    template <class B>
        requires detail::IsOperand<B>
    [[gnu::always_inline]] void operator*=(B&& b) && {
        DsGrid_Update<DSGRID_COMPOUND_MUL>(index_, x_, y_, detail::Bits(b));
    }
    template <class B>
        requires detail::IsOperand<B>
    void operator/=(B&& b) && {
        DsGrid_Update<DSGRID_COMPOUND_DIV>(index_, x_, y_, detail::Bits(b));
    }
    template <class B>
        requires detail::IsOperand<B>
    void operator%=(B&& b) && {
        DsGrid_Update<DSGRID_COMPOUND_MOD>(index_, x_, y_, detail::Bits(b));
    }
    [[gnu::always_inline]] void operator++() && { DsGrid_Update<DSGRID_COMPOUND_INCREMENT>(index_, x_, y_, RValue{}); }
    [[gnu::always_inline]] void operator--() && { DsGrid_Update<DSGRID_COMPOUND_DECREMENT>(index_, x_, y_, RValue{}); }
    Value operator++(int) && {
        Value before(Get());
        DsGrid_Update<DSGRID_COMPOUND_INCREMENT>(index_, x_, y_, RValue{});
        return before;
    }
    Value operator--(int) && {
        Value before(Get());
        DsGrid_Update<DSGRID_COMPOUND_DECREMENT>(index_, x_, y_, RValue{});
        return before;
    }

private:
    template <class>
    friend class detail::Room;
    friend struct detail::Access;
    GridCell() noexcept {}  // empty: only the scratch
    GridCell(int32_t index, int32_t x, int32_t y) noexcept : index_(index), x_(x), y_(y) {}

    const RValue& Get() const {
        DsGrid_Get(scratch_.Fresh(), index_, x_, y_);
        return scratch_.Get();
    }

    int32_t index_;
    int32_t x_;
    int32_t y_;
    mutable detail::Scratch scratch_;
};

// grid[# x, y] with the grid's id (a ds_grid reference or its number) and
// the coordinates as plain integers, the way compiled code passes them.
template <class G, class X, class Y>
    requires(std::same_as<G, int32_t> && std::same_as<X, int32_t> && std::same_as<Y, int32_t>)
inline GridCell&& Grid(G grid, X x, Y y, detail::Room<GridCell>&& room = {}) {
    return room.Make(grid, x, y);
}
// ... and as values (each converted as a builtin's integer argument is).
inline GridCell&& Grid(const detail::Operand& grid, const detail::Operand& x, const detail::Operand& y,
                       detail::Room<GridCell>&& room = {}) {
    const int32_t g = RValue_ToInt32(&grid.Get()), cx = RValue_ToInt32(&x.Get()), cy = RValue_ToInt32(&y.Get());
    return room.Make(g, cx, cy);
}

}  // namespace kvl
