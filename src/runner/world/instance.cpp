#include "runner/world/instance.h"

ZZObjectBase* Instance_FindByObjectOrId(int64_t) {
    // The instance lists and the id map arrive with the instances work.
    return nullptr;
}
