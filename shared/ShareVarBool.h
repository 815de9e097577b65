#pragma once

#include "shared/ShareVarBase.h"

namespace tavrel {

// A shared variable of bool elements, type code "Boo", 1 byte(s) each.
class TShareVarBool final : public TShareVarBase {
public:
    TShareVarBool();

    std::string GetVarType() const override { return "Boo"; }
    int SizeOfValue() const override { return 1; }

    bool GetValueBoolA(int i) override;
    void SetValueBoolA(int i, bool v) override;
    void SetValueBoolXA(int i, bool v) override;

    void LoadIni(TMemIniFile* file) override;
    void SaveIni(TMemIniFile* file) override;
    int TestIni(TMemIniFile* file) override;
};

}  // namespace tavrel
