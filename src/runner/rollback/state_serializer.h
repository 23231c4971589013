// The saved game state of one rollback frame: its writer.
//
// A saved frame, little-endian, without gaps: u64 frame, s32 room index, the
// instance section (s32 N, then N instance records), the session's input
// block, the 72-byte random state. A record holds the instance's fields, then
// its variables in ascending id order (name text, value), each value its
// 32-bit kind word and payload. Arrays and objects other than instances carry
// a reference header: byte 0 and a new id (the body follows), 1 and an id
// written earlier in the frame, 2 for the record's own instance, 3 for a new
// unregistered object (a null array). An instance held in a struct value is
// written as its id (-1 for the record's own) and object index; an instance
// reference as its ordinal in the saved list, or undefined when it names an
// instance that is not saved.
//
// A struct made by a constructor has the kind word kConstructedStruct and,
// after the header of a new one, s32 the constructor's callable id, so it
// comes back with its constructor's statics (and their methods) behind it.
//
// A reference of another type (an asset, a data structure, a buffer) keeps
// its type: s32 INT32_MIN, then u32 its type and s32 its index, so it reads
// back as what it was rather than as an instance reference or undefined.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "runner/rollback/flat_table.h"
#include "runner/rollback/sorted_variables.h"

#include "runner/core/value.h"

class CInstance;
class IBuffer;
class ZZObjectBase;

namespace Rollback {

// Instance-record flag bits that are not stored: where the instance sits
// (a layer, the collision tree) is the live room's, not the state's.
constexpr uint32_t kUnsavedInstanceFlags = 0x400 | 0x8000;
// The s32 after a reference's kind word that says a type and an index follow.
constexpr int32_t kTypedReference = INT32_MIN;
// The kind word of a struct made by a constructor (no object kind of its own).
constexpr int32_t kConstructedStruct = 0x100;
// Reference-header kinds.
enum : uint8_t { kRefNew = 0, kRefBack = 1, kRefRoot = 2, kRefUnregistered = 3 };

// The managed instances of the current room a frame saves, in the order of
// its instance list: neither marked for destruction nor deferred by the session.
std::vector<CInstance*> SelectManagedInstances();

class StateSerializer {
public:
    // The instances' ids map to their ordinals; an empty list: no mapping,
    // references keep their raw numbers.
    explicit StateSerializer(const std::vector<CInstance*>& instances);

    // One value; root is what reference kind 2 and instance number -1 denote
    // (may be null). False never happens but for nesting past
    // kValueMaxNesting, which writes undefined and raises.
    bool WriteValue(IBuffer* buffer, ZZObjectBase* root, const RValue* value);
    // One instance record with the instance as root (its box refreshed first
    // when stale).
    bool WriteInstance(IBuffer* buffer, CInstance* instance);

private:
    bool WriteValueAt(IBuffer* buffer, ZZObjectBase* root, const RValue* value, int32_t depth);
    // An object value: its kind word (kindWord), then the object.
    bool WriteObject(IBuffer* buffer, ZZObjectBase* root, ZZObjectBase* object, int32_t depth, uint32_t kindWord);
    // A reference value (its kind word first) at a cursor with kRefBytes of
    // room; the cursor after it.
    static constexpr uint32_t kRefBytes = 16;
    uint8_t* RefAt(uint8_t* at, const RValue* value);
    // An object's reference header at a cursor with 5 bytes of room; true when
    // the body follows (a new object).
    bool RefHeaderAt(uint8_t*& at, ZZObjectBase* root, const void* key);
    bool WriteVariables(IBuffer* buffer, ZZObjectBase* root, ZZObjectBase* object, int32_t depth);

    // The constructor a struct was made by (its callable id), or -1.
    int32_t ConstructorOf(const ZZObjectBase* object);

    int32_t nextRefId_ = 0;
    LentTable<const void*, int32_t> written_;
    LentTable<const ZZObjectBase*, int32_t> constructors_;
    LentTable<int32_t, int32_t> ordinals_;
    const ZZObjectBase* lastPrototype_ = nullptr;
    int32_t lastConstructor_ = -1;
    SortedVariableCache::Walk walk_{SortedVariableCache::kWriting};
};

// The instance section of the current room at the buffer's position. ids
// becomes a new memory-manager block {N, id 1, ..., id N, layer 1, ...,
// layer N} (idsLength = 8N + 4 bytes; a layer is -1 for an instance on none)
// the caller keeps with the frame and frees; count is N.
bool SerializeInstances(IBuffer* buffer, int32_t** ids, int32_t* idsLength, int32_t* count);

// Warns on the debug console about instance references, held by the
// instances it checks, to instances the frame will not save.
class StaleRefChecker {
public:
    explicit StaleRefChecker(const std::vector<CInstance*>& instances);
    void CheckInstance(CInstance* instance);

private:
    void CheckMap(ZZObjectBase* object, ZZObjectBase* examined, int32_t depth);
    void CheckValue(const RValue* value, int32_t variableId, ZZObjectBase* examined, int32_t depth);

    std::unordered_map<const void*, bool> walked_;
    std::unordered_map<int32_t, bool> ids_;
};

}  // namespace Rollback
