#pragma once

// A shared variable's identity as both programs create it. A variable is one
// and the same between the programs only when section, name, type and count
// agree, so the driver and the panel take each identity from one list.

#include "shared/ShareVarPoly.h"

#include <utility>

namespace tavrel {

struct TShareVarSpec {
    const char* Section;
    const char* Name;
    const char* Type;  // as TShareVarPoly::AddItem takes it
    int Count;
    bool Saveable;
};

// Creates the variable that spec describes.
inline TShareVarBase* AddShareVar(TShareVarPoly& poly, const TShareVarSpec& spec, TNotifyEvent onChange = nullptr,
                                  TNotifyEvent onPoll = nullptr)
{
    return poly.AddItem(spec.Section, spec.Name, spec.Type, spec.Count, std::move(onChange), std::move(onPoll),
                        spec.Saveable);
}

}  // namespace tavrel
