#pragma once

#include "shared/ShareVarBase.h"

namespace tavrel {

// A shared variable of double elements, type code "Dou", 8 byte(s) each.
class TShareVarDouble final : public TShareVarBase {
public:
    TShareVarDouble();

    std::string GetVarType() const override { return "Dou"; }
    int SizeOfValue() const override { return 8; }

    double GetValueDoubleA(int i) override;
    void SetValueDoubleA(int i, double v) override;
    void SetValueDoubleXA(int i, double v) override;

    void LoadIni(TMemIniFile* file) override;
    void SaveIni(TMemIniFile* file) override;
    int TestIni(TMemIniFile* file) override;
};

}  // namespace tavrel
