#include "shared/ShareVarDouble.h"

#include "shared/ShareBlocks.h"

namespace tavrel {

using shareblock::DecodeLE;
using shareblock::EncodeLE;

TShareVarDouble::TShareVarDouble() { Init(); }

double TShareVarDouble::GetValueDoubleA(int i)
{
    uint8_t b[sizeof(double)];
    return ReadElement(i, b) ? DecodeLE<double>(b) : double{};
}

void TShareVarDouble::SetValueDoubleA(int i, double v)
{
    uint8_t b[sizeof(double)];
    EncodeLE<double>(v, b);
    WriteElement(i, b, true);
}

void TShareVarDouble::SetValueDoubleXA(int i, double v)
{
    uint8_t b[sizeof(double)];
    EncodeLE<double>(v, b);
    WriteElement(i, b, false);
}

void TShareVarDouble::ClearPendingWrite() { FlushPending(); }

// ------------------------------------------------------------- settings file

void TShareVarDouble::LoadIni(TMemIniFile*) {}
void TShareVarDouble::SaveIni(TMemIniFile*) {}
int TShareVarDouble::TestIni(TMemIniFile*) { return 0; }

}  // namespace tavrel
