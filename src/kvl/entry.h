// The direct entry of a compiled script: the way compiled code calls another
// compiled script it names. Every script written with KVL_SCRIPT has two
// entries of the same name: the runtime's (KVLScriptFunction: result slot and
// argument pointers) and this one, the body itself, which takes the first
// argument's bits in two registers, self, other, the count with pointers to
// the arguments after the first in two more, and gives the result back in two
// registers. A list of links
// declares both (refs.h), so that `f.Call(kvl_Script_x, a)` finds the direct
// one; a function pointer, or a script only the runtime's entry is declared
// for, is called through the runtime's entry.
#pragma once
#include <cstdint>

#include "runner/core/value.h"

class ZZObjectBase;

namespace kvl {

class Frame;
class Args;

// A value crossing a direct call as two 8-byte words (the payload; flags and
// kind): plain integers stay in registers, where a value's union would be
// copied through memory.
struct EntryWords {
    uint64_t lo;
    uint64_t hi;
};

// A result on its way back from a compiled script: the bits and the count
// they hold, which the caller takes over. Made by f.Return only.
class [[nodiscard]] Returned {
private:
    friend class Frame;
    friend struct EntryGlue;
    explicit Returned(EntryWords words) : words_(words) {}
    EntryWords words_;
};

// The first argument of a direct call (undefined when none is passed): the
// caller's bits, borrowed for the call as an argument pointer is. The body
// sees it as `argv` and hands it to kvl::Args only.
class FirstArgument {
private:
    friend class Frame;
    friend class Args;
    friend struct EntryGlue;
    explicit FirstArgument(EntryWords words) : words_(words) {}
    EntryWords words_;
};

// How many arguments were passed (the body's `argc`, a number as before) and
// pointers to those after the first: in two registers beside the first.
class ArgCount {
public:
    operator int32_t() const { return n_; }  // NOLINT: argc is the count

private:
    friend class Frame;
    friend class Args;
    friend struct EntryGlue;
    ArgCount(int32_t n, RValue* const* more) : n_(n), more_(more) {}
    int32_t n_;
    RValue* const* more_;
};

// The body's `result`: nothing to read or write (it returns f.Return's
// result), only what kvl::Frame is made from.
class ResultSlot {
private:
    friend class Frame;
    friend struct EntryGlue;
    ResultSlot() = default;
};

// The direct entry's type, as a list of links declares it.
using DirectEntry = Returned(FirstArgument argv, ZZObjectBase* self, ZZObjectBase* other, ArgCount argc,
                             ResultSlot result);

}  // namespace kvl
