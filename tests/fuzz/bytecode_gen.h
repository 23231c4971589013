// The bytecode generator of the interpreter's fuzz target: random opcodes,
// types, fields, operands and branches (backward ones too), so that the
// preparation and verification of code meet stack underflows, mismatched cell
// types, branches out of the code and variable references of every scope;
// and stack-neutral pieces that pass verification and reach the handlers with
// values of every kind, try blocks among them whose bodies throw, raise
// runtime errors and enter the interpreter again natively. Its randomness is
// any source of 32-bit numbers (a seeded generator, or the fuzzer's bytes).
#pragma once
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "runner/vm/vm.h"

template <class Rng>
class CBytecodeGen {
public:
    explicit CBytecodeGen(Rng& rng) : rng_(rng) {}

    // Ids the try pieces call; -1 leaves them out.
    struct TryIds {
        int32_t hook = -1, unhook = -1, finishCatch = -1, throwIt = -1, raise = -1, reenter = -1;
    };
    void SetTryIds(const TryIds& ids) { try_ = ids; }

    // Ids of the builtin and builtin variables the pointer and struct values
    // use; -1 leaves those values out.
    struct ValueIds {
        int32_t method = -1;  // method(undefined, id): a method struct
        int32_t pointerInvalid = -1, pointerNull = -1, undefined = -1;
    };
    void SetValueIds(const ValueIds& ids) { ids_ = ids; }

    std::vector<uint8_t> Program(int32_t nopId, int32_t scripts) {
        std::vector<uint32_t> words;
        nop_ = nopId;
        scripts_ = scripts;
        if (Pick(3) == 0) {
            // Free-form: mostly refused at preparation.
            const int32_t count = 1 + Pick(24);
            for (int32_t i = 0; i < count; ++i) Instruction(words, count - i, nopId, scripts);
        } else {
            // Stack-neutral pieces that pass verification and reach the handlers
            // with values of every kind; sometimes one word is spoiled.
            const int32_t count = 1 + Pick(8);
            for (int32_t i = 0; i < count; ++i) Piece(words, 0, 0);
            if (Pick(2)) {
                Value(words);
                words.push_back(0x9C050000u);  // ret.v
            }
            if (Pick(4) == 0 && !words.empty()) words[size_t(Pick(int32_t(words.size())))] ^= 1u << Pick(32);
        }
        std::vector<uint8_t> b;
        for (uint32_t w : words)
            for (int k = 0; k < 4; ++k) b.push_back(uint8_t(w >> (8 * k)));
        ++current_;
        return b;
    }

private:
    int32_t Pick(int32_t n) { return int32_t(rng_() % uint32_t(n)); }

    // The script a call or method of the program being written names, drawn
    // from 0..last (past the scripts: none there): a later one than its own
    // (the programs are the scripts in order), so calls never lead back. A
    // recursion runs until the interpreter's stack is full, which took
    // seconds an input under the sanitizers; native entries (reenter) still
    // go back, bounded by the frame depth.
    int32_t Callee(int32_t last) {
        const int32_t pick = Pick(last + 1);
        if (pick > current_) return pick;
        return current_ < last ? current_ + 1 + pick % (last - current_) : last;
    }

    static void Push(std::vector<uint32_t>& w, uint32_t word, uint32_t operand) {
        w.push_back(word);
        w.push_back(operand);
    }
    static uint32_t Ref(uint32_t id) { return id | VM_VARREF_NO_INDEX | VM_VARREF_SCOPE_IN_WORD; }
    int16_t Scope() {
        static const int16_t scopes[] = {-1, -2, -3, -4, -5, -6, -7, -8, -13, -14, -15, -16, 0, 1, 2};
        return scopes[Pick(int32_t(std::size(scopes)))];
    }
    uint32_t Id() {
        static const uint32_t ids[] = {100000, 100001, 100002, 0, 1, 2, 300};
        return ids[Pick(int32_t(std::size(ids)))];
    }

    bool HasValueIds() const { return ids_.method >= 0 && ids_.pointerInvalid >= 0 && ids_.undefined >= 0; }

    // An element reference: element `outer` of local 100000 made an array
    // (read by reference), then pushac on `index` in it.
    static void ElementReference(std::vector<uint32_t>& w, int32_t outer, int32_t index) {
        w.push_back(0x84000000u | uint16_t(outer));
        Push(w, 0xC0050000u | uint16_t(-7), 100000 | VM_VARREF_NO_INDEX | VM_VARREF_BYREF | VM_VARREF_SCOPE_IN_WORD);
        w.push_back(0x84000000u | uint16_t(index));
        w.push_back(0xFF0F0000u | uint16_t(-4));  // pushac
    }

    // A ptr: invalid, null, or an element reference.
    void PtrValue(std::vector<uint32_t>& w) {
        if (Pick(3)) Push(w, 0xC3050000u, Ref(uint32_t(Pick(2) ? ids_.pointerInvalid : ids_.pointerNull)));
        else ElementReference(w, Pick(2), Pick(4) - 1);
    }

    // A struct: a method made from a script id or a builtin's.
    void StructValue(std::vector<uint32_t>& w) {
        Push(w, 0xC0020000u, uint32_t(Pick(2) ? 100000 + Callee(scripts_) : nop_));
        w.push_back(0x07520000u);  // conv.i.v
        Push(w, 0xC3050000u, Ref(uint32_t(ids_.undefined)));
        Push(w, 0xD9020002u, uint32_t(ids_.method));
    }

    // Pushes one whole value of some kind.
    void Value(std::vector<uint32_t>& w) {
        switch (Pick(HasValueIds() ? 11 : 8)) {
            case 0: {
                const double d = Pick(2) ? double(Pick(5)) - 2 : 1e300;
                uint32_t half[2];
                std::memcpy(half, &d, 8);
                w.push_back(0xC0000000u);
                w.push_back(half[0]);
                w.push_back(half[1]);
                w.push_back(0x07500000u);  // conv.d.v
                break;
            }
            case 1:
                w.push_back(0x84000000u | uint16_t(Pick(5) - 2));
                w.push_back(0x07520000u);  // conv.i.v
                break;
            case 2:
                Push(w, 0xC0060000u, uint32_t(Pick(3)));
                w.push_back(0x07560000u);  // conv.s.v
                break;
            case 3: Push(w, 0xC0050000u | uint16_t(Scope()), Ref(Id())); break;
            case 4: Push(w, 0xC1050000u, Ref(Id())); break;
            case 5: Push(w, 0xC2050000u, Ref(Id())); break;
            case 6: Push(w, 0xC3050000u, Ref(uint32_t(Pick(200)))); break;
            case 8: PtrValue(w); break;
            case 9: StructValue(w); break;
            case 10: Push(w, 0xC3050000u, Ref(uint32_t(ids_.undefined))); break;
            default:  // pushref: an asset reference (its operand needs an int first type)
                w.push_back(0xFF020000u | uint16_t(-11));
                w.push_back(uint32_t(Pick(16)) << 24 | 3);
                break;
        }
    }

    // A try block around pieces, some of which throw or raise, with a catch
    // that drops the thrown value; `base` is the word index w starts at, for
    // the handler's position. A value may be left above the handler's stack.
    void TryPiece(std::vector<uint32_t>& w, int32_t depth, size_t base) {
        w.push_back(0x84000000u | uint16_t(-1));  // no finally
        w.push_back(0x07520000u);
        const size_t catchAt = w.size() + 1;
        Push(w, 0xC0020000u, 0);  // the catch position, fixed below
        w.push_back(0x07520000u);
        Push(w, 0xD9020002u, uint32_t(try_.hook));
        w.push_back(0x9E050000u);
        const bool extra = Pick(2);
        if (extra) Value(w);
        for (int32_t i = 0, n = 1 + Pick(3); i < n; ++i) {
            switch (Pick(4)) {
                case 0:
                    Value(w);
                    Push(w, 0xD9020001u, uint32_t(try_.throwIt));
                    w.push_back(0x9E050000u);
                    break;
                case 1:
                    Push(w, 0xD9020000u, uint32_t(try_.raise));
                    w.push_back(0x9E050000u);
                    break;
                case 2:
                    if (try_.reenter >= 0) {
                        w.push_back(0x84000000u | uint16_t(Pick(scripts_)));
                        w.push_back(0x07520000u);
                        Push(w, 0xD9020001u, uint32_t(try_.reenter));
                        w.push_back(0x9E050000u);
                        break;
                    }
                    [[fallthrough]];
                default: Piece(w, depth + 1, base); break;
            }
        }
        if (extra) w.push_back(0x9E050000u);
        Push(w, 0xD9020000u, uint32_t(try_.unhook));
        w.push_back(0x9E050000u);
        const size_t skip = w.size();
        w.push_back(0);  // over the catch
        w[catchAt] = uint32_t(4 * (base + w.size()));
        Push(w, 0xD9020000u, uint32_t(try_.finishCatch));
        w.push_back(0x9E050000u);
        w.push_back(0x9E050000u);  // the thrown value
        w[skip] = 0xB6000000u | (uint32_t(w.size() - skip) & 0x7FFFFF);
    }

    // A piece that leaves the stack as it found it.
    void Piece(std::vector<uint32_t>& w, int32_t depth, size_t base) {
        if (try_.hook >= 0 && depth < 3 && Pick(4) == 0) {
            TryPiece(w, depth, base);
            return;
        }
        const int32_t kinds = HasValueIds() ? (depth > 1 ? 8 : 12) : (depth > 1 ? 7 : 10);
        switch (Pick(kinds)) {
            case 7:
                if (HasValueIds()) {  // an element reference kept past its chain: copied, its array grown, then read
                    const int32_t outer = Pick(2);
                    ElementReference(w, outer, Pick(3));
                    w.push_back(0x86050000u);  // dup.v
                    if (Pick(2)) {
                        // The array it points into grown far: its storage moves.
                        ElementReference(w, Pick(3) ? outer : 1 - outer, 200 + Pick(2000));
                        w.push_back(0x9E050000u);
                    }
                    w.push_back(0x84000000u | uint16_t(Pick(3)));
                    w.push_back(0xFF0F0000u | uint16_t(-2));  // pushaf
                    w.push_back(0x9E050000u);
                    w.push_back(0x9E050000u);
                    break;
                }
                [[fallthrough]];
            case 8:
                if (HasValueIds()) {  // with over the value on top (pushenv bit 23), a piece as its body
                    if (Pick(3)) StructValue(w);
                    else Value(w);
                    const size_t at = w.size();
                    w.push_back(0);
                    std::vector<uint32_t> body;
                    Piece(body, depth + 1, base + w.size());
                    w.insert(w.end(), body.begin(), body.end());
                    w[at] = 0xBA800000u | (uint32_t(1 + body.size()) & 0x7FFFFF);
                    // popenv, or its form that leaves the statement at once
                    w.push_back(Pick(4) ? 0xBB000000u | (uint32_t(-int32_t(body.size())) & 0x7FFFFF) : 0xBBF00000u);
                    // Self as the next instructions see it.
                    Push(w, 0xC0050000u | uint16_t(-1), Ref(Id()));
                    w.push_back(0x9E050000u);
                    break;
                }
                [[fallthrough]];
            case 0:  // store
                Value(w);
                Push(w, 0x45550000u | uint16_t(Scope()), Ref(Id()));
                break;
            case 1: {  // store into a stack-value or array-style target
                Value(w);
                const bool array = Pick(2);
                if (array) Value(w);
                Value(w);
                Push(w, 0x45550000u | uint16_t(array ? -10 : -9), Ref(Id()));
                break;
            }
            case 2:  // arithmetic
                Value(w);
                Value(w);
                {
                    // Binary operators only: neg and not (0x11, 0x12) take one value.
                    static const uint8_t binary[] = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x13, 0x14};
                    w.push_back((uint32_t(binary[Pick(int32_t(std::size(binary)))]) << 24) | 0x550000u);
                }
                w.push_back(0x9E050000u);
                break;
            case 3: {  // call by id or by value
                const int32_t argc = Pick(3);
                for (int32_t i = 0; i < argc; ++i) Value(w);
                if (Pick(2)) {
                    const int32_t ids[] = {nop_, 100000 + Callee(scripts_ + 1), 499999, 500001};
                    Push(w, 0xD9020000u | uint32_t(argc), uint32_t(ids[Pick(4)]));
                } else {
                    // call.v: the self value, then the callee on top.
                    if (HasValueIds() && !Pick(3)) PtrValue(w);
                    else Value(w);
                    if (HasValueIds() && !Pick(2)) StructValue(w);
                    else Value(w);
                    w.push_back(0x99050000u | uint32_t(argc));
                }
                w.push_back(0x9E050000u);
                break;
            }
            case 4:  // dup, isnullish
                Value(w);
                w.push_back(0x86050000u);
                w.push_back(0xFF0F0000u | uint16_t(-10));
                w.push_back(0x9E020000u);
                w.push_back(0x9E050000u);
                w.push_back(0x9E050000u);
                break;
            case 5: {  // chained array store
                Value(w);
                w.push_back(0x84000000u | uint16_t(Pick(4) - 1));
                Push(w, 0xC0050000u | uint16_t(-7), Id() | VM_VARREF_NO_INDEX | VM_VARREF_BYREF | VM_VARREF_SCOPE_IN_WORD);
                w.push_back(0x84000000u | uint16_t(Pick(4) - 1));
                w.push_back(0xFF0F0000u | uint16_t(Pick(2) ? -4 : -2));
                if (w.back() == (0xFF0F0000u | uint16_t(-2))) {
                    w.push_back(0x9E050000u);
                    w.push_back(0x9E050000u);
                } else {
                    w.push_back(0x84000000u | uint16_t(Pick(3)));
                    w.push_back(0xFF0F0000u | uint16_t(-3));
                }
                break;
            }
            case 6: {  // a loop the step limit ends, or a condition
                const size_t start = w.size();
                Value(w);
                Value(w);
                w.push_back(0x15550000u | (uint32_t(1 + Pick(6)) << 8));
                const int32_t back = -int32_t(w.size() - start);
                w.push_back((Pick(2) ? 0xB7000000u : 0xB8000000u) | (uint32_t(Pick(2) ? back : 1) & 0x7FFFFF));
                break;
            }
            default: {  // with over a target, a piece as its body
                static const int16_t targets[] = {-1, -2, -3, -4, -6, 0, 1, 2, -9};
                const int16_t t = targets[Pick(int32_t(std::size(targets)))];
                if (t == -9) Value(w);
                w.push_back(0x84000000u | uint16_t(t));
                const size_t at = w.size();
                w.push_back(0);
                std::vector<uint32_t> body;
                Piece(body, depth + 1, base + w.size());
                w.insert(w.end(), body.begin(), body.end());
                w[at] = 0xBA000000u | (uint32_t(1 + body.size()) & 0x7FFFFF);
                w.push_back(0xBB000000u | (uint32_t(-int32_t(body.size())) & 0x7FFFFF));
                break;
            }
        }
    }

    uint32_t Type() {
        const int32_t r = Pick(10);
        return r < 7 ? uint32_t(r) : r == 7 ? 15u : uint32_t(Pick(16));
    }

    uint32_t VarRef() {
        static const int32_t ids[] = {100000, 100001, 100002, 0, 1};
        uint32_t op = uint32_t(ids[Pick(5)]);
        if (Pick(2)) op |= VM_VARREF_NO_INDEX;
        if (Pick(4) == 0) op |= VM_VARREF_BYREF;
        if (Pick(4) != 0) op |= VM_VARREF_SCOPE_IN_WORD;
        if (Pick(8) == 0) op |= VM_VARREF_INSTANCE_SCOPE;
        return op;
    }

    void Instruction(std::vector<uint32_t>& out, int32_t remaining, int32_t nopId, int32_t scripts) {
        static const uint8_t ops[] = {0x05, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11,
                                      0x12, 0x13, 0x14, 0x15, 0x45, 0x80, 0x84, 0x86, 0x99, 0x9C, 0x9D, 0x9E,
                                      0xB6, 0xB7, 0xB8, 0xBA, 0xBB, 0xC0, 0xC1, 0xC2, 0xC3, 0xD9, 0xFF};
        static const int16_t fields[] = {-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -13, -14, -15, -16, 0, 1, 2, 3};
        const uint8_t op = Pick(40) == 0 ? uint8_t(rng_()) : ops[Pick(int32_t(sizeof ops))];
        const uint32_t t1 = Type(), t2 = Type();
        uint32_t field = uint16_t(Pick(6) == 0 ? int16_t(rng_()) : fields[Pick(int32_t(std::size(fields)))]);
        if ((op & 0x1F) == 6 && Pick(2)) field = uint32_t(Pick(3));  // dup of a few cells
        if ((op & 0x1F) == 5 && t1 == 15) field = uint32_t(Pick(8)) | (uint32_t(Pick(5)) << 8);
        uint32_t word = (uint32_t(op) << 24) | (t2 << 20) | (t1 << 16) | field;
        const uint32_t slot = op & 0x1F;
        const bool branch = op == 0xB6 || op == 0xB7 || op == 0xB8 || op == 0xBA || op == 0xBB;
        if (branch) {
            // Mostly inside the code, backward as well as forward.
            const int32_t words = Pick(8) == 0 ? int32_t(rng_() % 64) - 32 : Pick(remaining + 4) - 4;
            word = (uint32_t(op) << 24) | (uint32_t(words) & 0x7FFFFF);
            if (op == 0xBB && Pick(4) == 0) word |= 0xF00000;
        }
        out.push_back(word);
        if (!(op & 0x40)) return;
        // An operand follows, sized by the first type.
        const int32_t size = VM_OPERAND_SIZE[t1];
        uint32_t operand = rng_();
        if (slot == VM_SLOT_CALL) {
            const int32_t ids[] = {nopId, 100000 + scripts, 100000 + scripts + 5, 499999, 500001, -1};
            operand = uint32_t(ids[Pick(6)]);
        } else if (slot == VM_SLOT_PUSH && t1 == VM_TYPE_VARIABLE) {
            operand = VarRef();
        } else if (slot == VM_SLOT_POP || slot == VM_SLOT_PUSHL || slot == VM_SLOT_PUSHG || slot == VM_SLOT_PUSHB) {
            operand = VarRef();
        } else if (slot == VM_SLOT_PUSH && t1 == VM_TYPE_STRING) {
            operand = uint32_t(Pick(4));
        }
        if (size >= 4) out.push_back(operand);
        if (size == 8) out.push_back(Pick(2) ? rng_() : 0);
    }

    Rng& rng_;
    int32_t nop_ = 0;
    int32_t scripts_ = 0;
    int32_t current_ = 0;  // the script the next program is
    TryIds try_;
    ValueIds ids_;
};

// The fuzz target (bytecode_fuzz.cpp): its randomness is the input's bytes,
// four at a time (zeros once they run out).
struct BytecodeFuzz_Source {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint32_t counter = 0;
    uint32_t operator()();
};
struct BytecodeFuzz_Counts {
    int32_t refused = 0;  // scripts refused as malformed
    int32_t ran = 0;
    uint64_t results = 0;  // what the scripts answered and the errors they ended with, folded
};
// Loads the fuzz game unless it is loaded, then runs the scripts the input
// makes against it.
void BytecodeFuzz_OneInput(BytecodeFuzz_Source& source, BytecodeFuzz_Counts* counts);
// Frees the loaded fuzz game and resets the runtime (the next input loads it again).
void BytecodeFuzz_Unload();
