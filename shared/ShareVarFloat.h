#pragma once

#include "shared/ShareVarBase.h"

namespace tavrel {

// A shared variable of float elements, type code "Flo", 4 byte(s) each.
class TShareVarFloat final : public TShareVarBase {
public:
    TShareVarFloat();

    std::string GetVarType() const override { return "Flo"; }
    int SizeOfValue() const override { return 4; }

    float GetValueFloatA(int i) override;
    void SetValueFloatA(int i, float v) override;
    void SetValueFloatXA(int i, float v) override;

    void LoadIni(TMemIniFile* file) override;
    void SaveIni(TMemIniFile* file) override;
    int TestIni(TMemIniFile* file) override;
};

}  // namespace tavrel
