#include "shared/ShareVarInt.h"

#include "platform/IniFile.h"

namespace tavrel {

TShareVarInt::TShareVarInt() { Init(); }

int32_t TShareVarInt::GetValueIntA(int i) { return ReadValue<int32_t>(i); }
void TShareVarInt::SetValueIntA(int i, int32_t v) { WriteValue(i, v, true); }
void TShareVarInt::SetValueIntXA(int i, int32_t v) { WriteValue(i, v, false); }

// ------------------------------------------------------------- settings file

void TShareVarInt::LoadIni(TMemIniFile* file)
{
    const int32_t v = ValueInt();
    SetValueInt(file->ReadInteger(SecName(), SettingKey(), v));
}

void TShareVarInt::SaveIni(TMemIniFile* file) { file->WriteInteger(SecName(), SettingKey(), ValueInt()); }

int TShareVarInt::TestIni(TMemIniFile* file)
{
    // A default unlike the value makes a missing or unreadable entry count;
    // the largest value takes the one below it instead of overflowing.
    const int32_t v = ValueInt();
    const int32_t unlike = v != INT32_MAX ? v + 1 : v - 1;
    return file->ReadInteger(SecName(), SettingKey(), unlike) != v ? 1 : 0;
}

}  // namespace tavrel
