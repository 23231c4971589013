// The base behaviour of collector-owned objects. Variable maps and marking are
// not built yet: reaching them stops the program rather than pretend.
#include "runner/core/object.h"

#include <cstdio>
#include <cstdlib>

namespace {
[[noreturn]] void NotBuilt(const char* what) {
    std::fprintf(stderr, "object %s is not available yet\n", what);
    std::abort();
}
}  // namespace

ZZObjectBase::~ZZObjectBase() = default;
RValue* ZZObjectBase::GetVarRef(int32_t) { NotBuilt("variables"); }
RValue* ZZObjectBase::GetVarRefForWrite(int32_t) { NotBuilt("variables"); }
bool ZZObjectBase::Mark(uint32_t*, int32_t) { NotBuilt("marking"); }
bool ZZObjectBase::MarkOnlyThis(uint32_t*, int32_t) { NotBuilt("marking"); }
void ZZObjectBase::MarkChildren(uint32_t*, int32_t) { NotBuilt("marking"); }
void ZZObjectBase::Free(bool) {}
void ZZObjectBase::FreeVars(bool, GCDeferralRecord*) {}
void ZZObjectBase::PreFree() {}
RValue* ZZObjectBase::GetDisposeVar() { return nullptr; }
