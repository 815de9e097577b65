#include "shared/ShareVarFloat.h"

#include "shared/ShareBlocks.h"

namespace tavrel {

using shareblock::DecodeLE;
using shareblock::EncodeLE;

TShareVarFloat::TShareVarFloat() { Init(); }

float TShareVarFloat::GetValueFloatA(int i)
{
    uint8_t b[sizeof(float)];
    return ReadElement(i, b) ? DecodeLE<float>(b) : float{};
}

void TShareVarFloat::SetValueFloatA(int i, float v)
{
    uint8_t b[sizeof(float)];
    EncodeLE<float>(v, b);
    WriteElement(i, b, true);
}

void TShareVarFloat::SetValueFloatXA(int i, float v)
{
    uint8_t b[sizeof(float)];
    EncodeLE<float>(v, b);
    WriteElement(i, b, false);
}

void TShareVarFloat::ClearPendingWrite() { FlushPending(); }

// ------------------------------------------------------------- settings file

void TShareVarFloat::LoadIni(TMemIniFile*) {}
void TShareVarFloat::SaveIni(TMemIniFile*) {}
int TShareVarFloat::TestIni(TMemIniFile*) { return 0; }

}  // namespace tavrel
