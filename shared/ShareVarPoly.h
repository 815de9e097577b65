#pragma once

#include "shared/ShareVarBase.h"

#include <memory>
#include <string>
#include <vector>

namespace tavrel {

// Owner and factory of typed shared variables. Every component that shares
// data keeps one and creates its variables through AddItem in its
// constructor, before its process activates sharing.
class TShareVarPoly : public TObject {
public:
    TShareVarPoly() = default;
    ~TShareVarPoly() override;  // destroys its variables, front first

    // typeName is "Bool", "Int", "Float" or "Double", exactly; anything else
    // creates nothing and returns nullptr. count is clamped to 1..128.
    // The returned pointer stays valid until the poly is destroyed.
    TShareVarBase* AddItem(const std::string& section, const std::string& name, const std::string& typeName,
                           int count, TNotifyEvent onChange, TNotifyEvent onPoll, bool saveable);

    TShareVarBase* GetVar(int i) const;  // nullptr outside 0..Count-1
    int GetCount() const { return static_cast<int>(vars_.size()); }

private:
    std::vector<std::unique_ptr<TShareVarBase>> vars_;
};

}  // namespace tavrel
