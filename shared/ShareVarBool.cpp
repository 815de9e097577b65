#include "shared/ShareVarBool.h"

#include "platform/IniFile.h"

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

// ------------------------------------------------------------- settings file

void TShareVarBool::LoadIni(TMemIniFile* file)
{
    const bool v = ValueBool();
    SetValueBool(file->ReadBool(SecName(), SettingKey(), v));
}

void TShareVarBool::SaveIni(TMemIniFile* file) { file->WriteBool(SecName(), SettingKey(), ValueBool()); }

int TShareVarBool::TestIni(TMemIniFile* file)
{
    // A default unlike the value makes a missing or unreadable entry count.
    const bool v = ValueBool();
    return file->ReadBool(SecName(), SettingKey(), !v) != v ? 1 : 0;
}

}  // namespace tavrel
