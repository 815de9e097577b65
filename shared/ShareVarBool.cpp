#include "shared/ShareVarBool.h"

namespace tavrel {

TShareVarBool::TShareVarBool() { Init(); }

bool TShareVarBool::GetValueBoolA(int i)
{
    uint8_t b[1];
    return ReadElement(i, b) && b[0] != 0;  // any non-zero byte is true
}

void TShareVarBool::SetValueBoolA(int i, bool v)
{
    const uint8_t b[1] = {static_cast<uint8_t>(v ? 1 : 0)};
    WriteElement(i, b, true);
}

void TShareVarBool::SetValueBoolXA(int i, bool v)
{
    const uint8_t b[1] = {static_cast<uint8_t>(v ? 1 : 0)};
    WriteElement(i, b, false);
}

void TShareVarBool::ClearPendingWrite() { FlushPending(); }

// ------------------------------------------------------------- settings file

void TShareVarBool::LoadIni(TMemIniFile*) {}
void TShareVarBool::SaveIni(TMemIniFile*) {}
int TShareVarBool::TestIni(TMemIniFile*) { return 0; }

}  // namespace tavrel
