#pragma once

// The variables that the settings round trip between two processes uses: the
// helper program writes them with their written values, and reads them after
// setting its reader values first.

#include "shared/ShareVarBase.h"

#include <cfloat>
#include <cstdint>
#include <string>

namespace tavrel::test {

struct TripVar {
    const char* section;
    const char* name;
    const char* type;  // AddItem type name
    int count;
    bool saveable;
    double written;  // element 0 in the writer; element i holds written + i
    double reader;   // every element in the reader before the load
};

inline constexpr TripVar kTripVars[] = {
    {"Trip", "On", "Bool", 1, true, 1, 0},
    {"Trip", "Off", "Bool", 1, true, 0, 1},
    {"Trip", "Max", "Int", 1, true, INT32_MAX, 0},
    {"Trip", "Min", "Int", 1, true, INT32_MIN, 0},
    {"Trip", "Neg", "Int", 1, true, -1234, 0},
    {"Trip", "Three", "Int", 3, true, 7, -1},
    {"Trip", "Tenth", "Float", 1, true, static_cast<double>(0.1f), 0},
    {"Trip", "Big", "Float", 1, true, static_cast<double>(FLT_MAX), 0},
    {"Trip", "Tiny", "Float", 1, true, static_cast<double>(0x1p-149f), 0},
    {"Trip", "NegZero", "Float", 1, true, -0.0, 1},
    {"Trip", "Two", "Float", 2, true, 1.5, 0},
    {"Trip", "Third", "Double", 1, true, 1.0 / 3.0, 0},
    {"Trip", "Huge", "Double", 1, true, 1.2345678901234567e200, 0},
    {"Trip", "Small", "Double", 1, true, -2.5e-300, 0},
    {"Trip", "Live", "Int", 1, false, 55, 66},
    {"Other", "Flag", "Bool", 1, true, 1, 0},
};

inline void SetElement(TShareVarBase* v, int i, double value)
{
    const std::string t = v->GetVarType();
    if (t == "Boo") v->SetValueBoolA(i, value != 0.0);
    if (t == "Int") v->SetValueIntA(i, static_cast<int32_t>(value));
    if (t == "Flo") v->SetValueFloatA(i, static_cast<float>(value));
    if (t == "Dou") v->SetValueDoubleA(i, value);
}

inline double GetElement(TShareVarBase* v, int i)
{
    const std::string t = v->GetVarType();
    if (t == "Boo") return v->GetValueBoolA(i) ? 1.0 : 0.0;
    if (t == "Int") return v->GetValueIntA(i);
    if (t == "Flo") return static_cast<double>(v->GetValueFloatA(i));
    if (t == "Dou") return v->GetValueDoubleA(i);
    return 0.0;
}

}  // namespace tavrel::test
