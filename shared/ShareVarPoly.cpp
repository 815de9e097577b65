/*
 * Builds shared variables from a type name, sets them up and keeps them in creation order. AddItem
 * appends to the list and GetVar indexes it. Callers receive plain pointers, while the list alone
 * owns the objects.
 */
#include "shared/ShareVarPoly.h"

#include "shared/ShareVarBool.h"
#include "shared/ShareVarDouble.h"
#include "shared/ShareVarFloat.h"
#include "shared/ShareVarInt.h"

namespace tavrel {

TShareVarPoly::~TShareVarPoly()
{
    // Front first, as they were made; the last one may end the manager.
    while (!vars_.empty()) {
        // Taken out of the list before it is destroyed, so the list never holds an entry whose
        // destructor is running.
        std::unique_ptr<TShareVarBase> var = std::move(vars_.front());
        vars_.erase(vars_.begin());
        var.reset();
    }
}

TShareVarBase* TShareVarPoly::AddItem(const std::string& section, const std::string& name,
                                      const std::string& typeName, int count, TNotifyEvent onChange,
                                      TNotifyEvent onPoll, bool saveable)
{
    std::unique_ptr<TShareVarBase> var;
    if (typeName == "Bool") var = std::make_unique<TShareVarBool>();
    else if (typeName == "Int") var = std::make_unique<TShareVarInt>();
    else if (typeName == "Double") var = std::make_unique<TShareVarDouble>();
    else if (typeName == "Float") var = std::make_unique<TShareVarFloat>();
    else return nullptr;
    var->SetSecName(section);
    var->SetVarName(name);
    var->SetVarCount(count);  // clamped to 1..128
    var->OnChange = std::move(onChange);
    var->OnPoll = std::move(onPoll);
    var->SetSaveable(saveable);
    // Growing the vector moves only the owning pointers, so addresses handed out earlier stay
    // valid.
    vars_.push_back(std::move(var));
    return vars_.back().get();
}

TShareVarBase* TShareVarPoly::GetVar(int i) const
{
    // Rejecting negatives here keeps the cast below from wrapping to a huge index.
    if (i < 0 || i >= GetCount()) return nullptr;
    return vars_[static_cast<size_t>(i)].get();
}

}  // namespace tavrel
