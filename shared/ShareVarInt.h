#pragma once

#include "shared/ShareVarBase.h"

namespace tavrel {

// A shared variable of int32_t elements, type code "Int", 4 byte(s) each.
class TShareVarInt final : public TShareVarBase {
public:
    TShareVarInt();

    std::string GetVarType() const override { return "Int"; }
    int SizeOfValue() const override { return 4; }

    int32_t GetValueIntA(int i) override;
    void SetValueIntA(int i, int32_t v) override;
    void SetValueIntXA(int i, int32_t v) override;

    void LoadIni(TMemIniFile* file) override;
    void SaveIni(TMemIniFile* file) override;
    int TestIni(TMemIniFile* file) override;
};

}  // namespace tavrel
