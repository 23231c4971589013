// The ds_queue, ds_stack and ds_priority builtins, and the stack entries
// compiled code calls. Main thread only: none of them takes a lock.
#include "runner/code/args.h"
#include "runner/io/ds_builtin_args.h"
#include "runner/io/ds_functions.h"
#include "runner/io/ds_list.h"

namespace {

template <class T, int32_t Kind>
T* Arg(const RValue* args, int32_t index = 0) {
    return Ds_Arg<T>(args, index, Kind);
}

// What every kind shares: create, destroy (a destroyed id is an invalid
// reference), clear, copy, size, empty, write and read.
template <class T, int32_t Kind>
struct Common {
    static void Create(RValue& result, CInstance*, CInstance*, int, RValue*) {
        auto* c = new T();
        int32_t id;
        if constexpr (Kind == DS_KIND_QUEUE) id = DsQueue_ReserveId(c);
        else if constexpr (Kind == DS_KIND_STACK) id = DsStack_ReserveId(c);
        else id = DsPriority_ReserveId(c);
        Ds_SetId(result, Kind, id);
    }
    static void Destroy(RValue&, CInstance*, CInstance*, int, RValue* args) {
        const int32_t id = Ds_ReadId(args, 0, Kind, true);
        if (id < 0) return;
        T* c = static_cast<T*>(Ds_Table(Kind)->slots[id]);
        Ds_ReleaseSlot(Kind, id);
        delete c;
    }
    static void Clear(RValue&, CInstance*, CInstance*, int, RValue* args) {
        if (T* c = Arg<T, Kind>(args)) c->Clear();
    }
    static void Copy(RValue&, CInstance*, CInstance*, int, RValue* args) {
        T* to = Arg<T, Kind>(args);
        if (!to) return;
        if (T* from = Arg<T, Kind>(args, 1)) to->CopyFrom(from);
    }
    static void Size(RValue& result, CInstance*, CInstance*, int, RValue* args) {
        if (T* c = Arg<T, Kind>(args)) Builtin_SetReal(result, c->Size());
    }
    static void Empty(RValue& result, CInstance*, CInstance*, int, RValue* args) {
        if (T* c = Arg<T, Kind>(args)) Builtin_SetReal(result, c->Empty() ? 1 : 0);
    }
    static void Write(RValue& result, CInstance*, CInstance*, int, RValue* args) {
        if (T* c = Arg<T, Kind>(args)) Ds_SetTextTaken(result, c->Write());
    }
    static void Read(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
        T* c = Arg<T, Kind>(args);
        if (!c) return;
        const char* text = ZZGS(args, 1);
        bool legacy = false;
        // The priority queue reads its flag as a bool, the others as a number above 0.
        if (argc > 2) legacy = Kind == DS_KIND_PRIORITY ? ZZGB(args, 2) : ZZGI32(args, 2) > 0;
        c->Read(text, legacy);
    }
};

// A value read out of a container: a copy, undefined when there is none.
void CopyOut(RValue& result, const RValue* cell) {
    if (cell) Ds_ReadOut(&result, cell);
    else Builtin_SetUndefined(result);
}

// A value taken out: the container keeps no reference to it.
void MoveOut(RValue& result, RValue* slot) {
    Builtin_SetUndefined(result);
    if (slot) Ds_MoveOut(&result, slot);
}

// ---- queues ----

using Queue = Common<CDS_Queue, DS_KIND_QUEUE>;
CDS_Queue* QueueArg(const RValue* args) { return Arg<CDS_Queue, DS_KIND_QUEUE>(args); }

void F_Enqueue(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_Queue* q = QueueArg(args);
    if (!q) return;
    for (int i = 1; i < argc; ++i) q->Enqueue(&args[i]);
}
void F_Dequeue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Queue* q = QueueArg(args)) MoveOut(result, q->Dequeue());
}
void F_QueueHead(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Queue* q = QueueArg(args)) CopyOut(result, q->Head());
}
void F_QueueTail(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Queue* q = QueueArg(args)) CopyOut(result, q->Tail());
}

// ---- stacks ----

using Stack = Common<CDS_Stack, DS_KIND_STACK>;
CDS_Stack* StackArg(const RValue* args) { return Arg<CDS_Stack, DS_KIND_STACK>(args); }

void F_Push(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    CDS_Stack* s = StackArg(args);
    if (!s) return;
    for (int i = 1; i < argc; ++i) s->Push(&args[i]);
}
void F_Pop(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Stack* s = StackArg(args)) MoveOut(result, s->Pop());
}
void F_Top(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Stack* s = StackArg(args)) CopyOut(result, s->Top());
}

// ---- priority queues ----

using Priority = Common<CDS_Priority, DS_KIND_PRIORITY>;
CDS_Priority* PriorityArg(const RValue* args) { return Arg<CDS_Priority, DS_KIND_PRIORITY>(args); }

void F_PriorityAdd(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Priority* p = PriorityArg(args)) p->Add(&args[1], &args[2]);
}
void F_ChangePriority(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Priority* p = PriorityArg(args)) p->ChangePriority(&args[1], &args[2]);
}
void F_FindPriority(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Priority* p = PriorityArg(args)) CopyOut(result, p->FindPriority(&args[1]));
}
void F_DeleteValue(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Priority* p = PriorityArg(args)) p->DeleteValue(&args[1]);
}
void F_DeleteMin(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Priority* p = PriorityArg(args)) p->DeleteMin(&result);
}
void F_FindMin(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Priority* p = PriorityArg(args)) CopyOut(result, p->FindMin());
}
void F_DeleteMax(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Priority* p = PriorityArg(args)) p->DeleteMax(&result);
}
void F_FindMax(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CDS_Priority* p = PriorityArg(args)) CopyOut(result, p->FindMax());
}

constexpr BuiltinFunctionEntry kQueueBuiltins[] = {
    {"ds_queue_create", Queue::Create, 0},
    {"ds_queue_destroy", Queue::Destroy, 1},
    {"ds_queue_clear", Queue::Clear, 1},
    {"ds_queue_copy", Queue::Copy, 2},
    {"ds_queue_size", Queue::Size, 1},
    {"ds_queue_empty", Queue::Empty, 1},
    {"ds_queue_enqueue", F_Enqueue, -1},
    {"ds_queue_dequeue", F_Dequeue, 1},
    {"ds_queue_head", F_QueueHead, 1},
    {"ds_queue_tail", F_QueueTail, 1},
    {"ds_queue_write", Queue::Write, 1},
    {"ds_queue_read", Queue::Read, 2},
};

constexpr BuiltinFunctionEntry kStackBuiltins[] = {
    {"ds_stack_create", Stack::Create, 0},
    {"ds_stack_destroy", Stack::Destroy, 1},
    {"ds_stack_clear", Stack::Clear, 1},
    {"ds_stack_copy", Stack::Copy, 2},
    {"ds_stack_size", Stack::Size, 1},
    {"ds_stack_empty", Stack::Empty, 1},
    {"ds_stack_push", F_Push, -1},
    {"ds_stack_pop", F_Pop, 1},
    {"ds_stack_top", F_Top, 1},
    {"ds_stack_write", Stack::Write, 1},
    {"ds_stack_read", Stack::Read, 2},
};

constexpr BuiltinFunctionEntry kPriorityBuiltins[] = {
    {"ds_priority_create", Priority::Create, 0},
    {"ds_priority_destroy", Priority::Destroy, 1},
    {"ds_priority_clear", Priority::Clear, 1},
    {"ds_priority_copy", Priority::Copy, 2},
    {"ds_priority_size", Priority::Size, 1},
    {"ds_priority_empty", Priority::Empty, 1},
    {"ds_priority_add", F_PriorityAdd, 3},
    {"ds_priority_change_priority", F_ChangePriority, 3},
    {"ds_priority_find_priority", F_FindPriority, 2},
    {"ds_priority_delete_value", F_DeleteValue, 2},
    {"ds_priority_delete_min", F_DeleteMin, 1},
    {"ds_priority_find_min", F_FindMin, 1},
    {"ds_priority_delete_max", F_DeleteMax, 1},
    {"ds_priority_find_max", F_FindMax, 1},
    {"ds_priority_write", Priority::Write, 1},
    {"ds_priority_read", Priority::Read, 2},
};

}  // namespace

std::span<const BuiltinFunctionEntry> DsQueueFunctions_Builtins() { return kQueueBuiltins; }
std::span<const BuiltinFunctionEntry> DsStackFunctions_Builtins() { return kStackBuiltins; }
std::span<const BuiltinFunctionEntry> DsPriorityFunctions_Builtins() { return kPriorityBuiltins; }

RValue* DsStack_Create(RValue* result) {
    Stack::Create(*result, nullptr, nullptr, 0, nullptr);
    return result;
}

void DsStack_PushValues(int32_t argc, RValue** args) {
    if (argc < 1) return;
    CDS_Stack* s = StackArg(args[0]);
    if (!s) return;
    for (int32_t i = 1; i < argc; ++i) s->Push(args[i]);
}
