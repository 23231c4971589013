// kvl: what hand-written compiled KVL code is written with, so that a compiled
// function reads like the script it came from. Every piece is one of the
// runtime's entry points in a form that keeps the calling contract by
// construction; nothing here behaves differently from calling those directly.
//
//   // function add_score(points) {
//   //     global.score += points;
//   //     return global.score;
//   // }
//   KVL_SCRIPT(kvl_Script_add_score) {
//       kvl::Frame f(self, other, result);
//       kvl::Args args(argc, argv, 1);
//       f.Line(2), kvl::Global(v_score) += args[0];
//       return f.Line(3), f.Return(kvl::Global(v_score));
//   }
//
// Script forms and their kvl forms (README.md in this folder has the whole table,
// and the order of evaluation kvl keeps: an operation whose operands a
// compiler could evaluate in another order than the bytecode does not compile):
//   a statement on line 4            f.Line(4), statement;
//   x = 1; / self.x / other.x        f.Self(v_x) = 1;  f.Self(v_x)  f.Other(v_x)
//   global.score                     kvl::Global(v_score)
//   obj_input.message = t;           f.Of(obj_input, v_message) = t;   (every instance; reads take the first)
//   var t = a + b * 2;               kvl::Value t = a + b * 2;
//   var h = hp;                      kvl::Value h = f.Self(v_hp);   (a copy; `auto h = f.Self(v_hp)` does not compile)
//   "text"                           "text"_k
//   arr[i] / lines[i] = v            kvl::At(arr, i) / f.SelfAt(v_lines, i) = v
//   [1, 2, "x"]                      f.Array(1, 2, "x"_k)
//   { a: 1, b: x }                   f.Struct(v_a, 1, v_b, x)   (an f.Method in it is bound to the new struct)
//   new Point(1, 2)                  f.New(r_Point, 1, 2)
//   function P() constructor {...}   kvl::Constructor<r_P> f(self, other, result);
//   function() {...} (as a value)    f.Method(kvl_Script_fn)
//   show_debug_message(s)            f.Call(b_show_debug_message, s)
//   other_script(a)                  f.Call(kvl_Script_other_script, a)
//   m(a) (a method value)            f.CallMethod(m, a)
//   s.m(a) (a method s holds)        f.CallMember(s, v_m, a)   (self is s unless the method is bound)
//   argument_count                   args.count()   (a real)
//   with (obj) { ... }               for (auto target : f.With(obj)) { ... }
//   try {...} catch (e) {...}        try { kvl::TryBlock b; ... } catch (const kvl::Exception& e) { ... }
//   throw v                          kvl::Throw(v);
//   return v;                        return f.Line(9), f.Return(v);
//   a div b                          kvl::Div(a, b)
//   grid[# x, y] / grid[# x, y] += v kvl::Grid(grid, x, y) / kvl::Grid(grid, x, y) += v
//   g[# x, y] many times (a loop)    kvl::GridCursor g(grid); kvl::Grid(g, x, y)
//   a loop along row y of it         kvl::GridRow row(g, y); kvl::Grid(row, x)
#pragma once

// The game's code reaches the layer through this header alone (it closes the
// layer's inner parts to it at its end).
#define KVL_WHOLE_LAYER
#include "kvl/frame.h"
#include "kvl/grid.h"
#include "kvl/value.h"

// The signatures of compiled functions (core/function_types.h), for their
// definitions: object events and room creation code take self and other.
// Scripts, functions, methods, constructors and global scripts have two
// entries of the one name (kvl/entry.h): the direct one is the body, which
// compiled code calls; the runtime's (self, other, the result slot and
// argument pointers) calls it. The body sees its arguments, count and result
// as kvl::FirstArgument, kvl::ArgCount (a number) and kvl::ResultSlot,
// handles that only kvl::Args and kvl::Frame open (nothing to copy bits
// through), and returns f.Return's result.
#define KVL_SCRIPT(name)                                                                                           \
    kvl::Returned name(kvl::FirstArgument argv, ZZObjectBase* self, ZZObjectBase* other, kvl::ArgCount argc,        \
                       kvl::ResultSlot result);                                                                      \
    [[maybe_unused]] RValue* name(ZZObjectBase* self, ZZObjectBase* other, RValue* result, int32_t argc,             \
                                  RValue** argv) {                                                                   \
        return kvl::EntryGlue::Runtime(name, self, other, result, argc, argv);                                      \
    }                                                                                                                \
    [[maybe_unused]] kvl::Returned name([[maybe_unused]] kvl::FirstArgument argv,                                    \
                                        [[maybe_unused]] ZZObjectBase* self, [[maybe_unused]] ZZObjectBase* other,   \
                                        [[maybe_unused]] kvl::ArgCount argc, kvl::ResultSlot result)
#define KVL_EVENT(name) void name([[maybe_unused]] ZZObjectBase* self, [[maybe_unused]] ZZObjectBase* other)

#ifdef KORVANE_GAME_CODE
// kvl's inner parts (kvl::detail: the bits of values, operands, rooms) are
// kvl's own: the game's code cannot name them after this point. kvl's
// templates were read before it, so they still work.
#pragma GCC poison detail
#endif
