#include "shared/ShareVarDouble.h"

#include "platform/IniFile.h"

#include <cmath>
#include <optional>

namespace tavrel {

TShareVarDouble::TShareVarDouble() { Init(); }

double TShareVarDouble::GetValueDoubleA(int i) { return ReadValue<double>(i); }
void TShareVarDouble::SetValueDoubleA(int i, double v) { WriteValue(i, v, true); }
void TShareVarDouble::SetValueDoubleXA(int i, double v) { WriteValue(i, v, false); }

// ------------------------------------------------------------- settings file

void TShareVarDouble::LoadIni(TMemIniFile* file)
{
    const double v = ValueDouble();
    SetValueDouble(file->ReadFloat(SecName(), SettingKey(), v));
}

void TShareVarDouble::SaveIni(TMemIniFile* file) { file->WriteFloat(SecName(), SettingKey(), ValueDouble()); }

int TShareVarDouble::TestIni(TMemIniFile* file)
{
    // Values closer than 0.01 are the same setting. The file keeps 15
    // digits, which for a large value can be further off than that: the text
    // a save would write is never a difference. A missing entry, or one that
    // is no number, always is.
    const double v = ValueDouble();
    if (!file->ValueExists(SecName(), SettingKey())) return 1;
    const std::string text = file->ReadString(SecName(), SettingKey(), "");
    if (text == platform::IniFile::FloatText(v)) return 0;
    const std::optional<double> stored = platform::IniFile::ParseFloat(text);
    if (!stored) return 1;
    return std::fabs(*stored - v) < 0.01 ? 0 : 1;
}

}  // namespace tavrel
