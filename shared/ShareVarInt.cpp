#include "shared/ShareVarInt.h"

#include "shared/ShareBlocks.h"

namespace tavrel {

using shareblock::DecodeLE;
using shareblock::EncodeLE;

TShareVarInt::TShareVarInt() { Init(); }

int32_t TShareVarInt::GetValueIntA(int i)
{
    uint8_t b[sizeof(int32_t)];
    return ReadElement(i, b) ? DecodeLE<int32_t>(b) : int32_t{};
}

void TShareVarInt::SetValueIntA(int i, int32_t v)
{
    uint8_t b[sizeof(int32_t)];
    EncodeLE<int32_t>(v, b);
    WriteElement(i, b, true);
}

void TShareVarInt::SetValueIntXA(int i, int32_t v)
{
    uint8_t b[sizeof(int32_t)];
    EncodeLE<int32_t>(v, b);
    WriteElement(i, b, false);
}

void TShareVarInt::ClearPendingWrite() { FlushPending(); }

// ------------------------------------------------------------- settings file

void TShareVarInt::LoadIni(TMemIniFile*) {}
void TShareVarInt::SaveIni(TMemIniFile*) {}
int TShareVarInt::TestIni(TMemIniFile*) { return 0; }

}  // namespace tavrel
