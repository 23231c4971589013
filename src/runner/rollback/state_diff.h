// The state diff: where two saved frames of the same frame differ, field by
// field, printed on the debug console with a path of field and variable
// names (varMap.enemy.varMap.hp). It only reports.
//
// Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_set>

#include "runner/core/value.h"

class CInstance;
class ZZObjectBase;
class CAnimCurve;
class CAnimCurveChannel;
class CCurvePoint;

namespace Rollback {

class StateDiff {
public:
    // base: the frame saved first; rollback: the same frame simulated again.
    void Diff(const uint8_t* base, int32_t baseLength, const uint8_t* rollback, int32_t rollbackLength);

private:
    void CompareInstances(const CInstance* o, const CInstance* r);
    void CompareVariables(const std::string& label, const ZZObjectBase* o, const ZZObjectBase* r, int32_t depth);
    void CompareValue(const std::string& label, const RValue* o, const RValue* r, int32_t depth);
    void CompareArrays(const std::string& label, const RValue* o, const RValue* r, int32_t depth);
    void CompareObject(const std::string& label, const RValue* o, const RValue* r, int32_t depth);
    void CompareCurve(const std::string& label, const CAnimCurve* o, const CAnimCurve* r);
    void CompareChannel(const std::string& label, const CAnimCurveChannel* o, const CAnimCurveChannel* r);
    void ComparePoint(const std::string& label, const CCurvePoint* o, const CCurvePoint* r);
    void ReportFloat(const char* label, float o, float r);
    void ReportInt(const char* label, int32_t o, int32_t r);
    void ReportUnsigned(const char* label, uint32_t o, uint32_t r);
    void ReportString(const char* label, const char* o, const char* r);
    void ReportU64(const char* label, uint64_t o, uint64_t r);

    std::unordered_set<const void*> seen_;
    int32_t position_ = 0;      // the pair's position in the saved list
    const char* objectName_ = "";  // the orig instance's object
};

}  // namespace Rollback
