#include "kvl/kvl.h"

namespace kvl {

namespace {
CInstance* InstanceOrNull(ZZObjectBase* object) {
    return object && object->objectKind == OBJECT_KIND_INSTANCE ? AsInstance(object) : nullptr;
}
}  // namespace

const RValue& Var::GetBuiltin() const {
    if (!fetched_) {
        RValue_Release(&scratch_);
        BuiltinVar_Get(InstanceOrNull(owner_), id_, ARRAY_WHOLE_VALUE_INDEX, scratch_);
        fetched_ = true;
    }
    return scratch_;
}

void Var::Set(const RValue& value) const {
    fetched_ = false;
    if (IsBuiltin()) {
        BuiltinVar_Set(InstanceOrNull(owner_), id_, ARRAY_WHOLE_VALUE_INDEX, const_cast<RValue*>(&value));
        return;
    }
    RValue* cell = owner_->GetVarRefForWrite(id_);
    if ((RVALUE_COLLECTED_MASK >> (value.kind & 31)) & 1) {
        // A struct or array stored into an object: the receiver is a root while the store runs.
        const Root root(owner_);
        RValue_Assign(cell, &value);
    } else {
        RValue_Assign(cell, &value);
    }
}

}  // namespace kvl
