#include "shared/ShareVarFloat.h"

#include "platform/IniFile.h"

#include <cmath>
#include <optional>

namespace tavrel {

TShareVarFloat::TShareVarFloat() { Init(); }

float TShareVarFloat::GetValueFloatA(int i) { return ReadValue<float>(i); }
void TShareVarFloat::SetValueFloatA(int i, float v) { WriteValue(i, v, true); }
void TShareVarFloat::SetValueFloatXA(int i, float v) { WriteValue(i, v, false); }

// ------------------------------------------------------------- settings file

namespace {

// A number from the file as a float, or nothing when it lies beyond the
// float range (converting it would be undefined). Values that round to the
// largest float still count: its own text is a little above it.
std::optional<float> ToFloat(double d)
{
    constexpr double kLimit = 0x1.ffffffp+127;  // half-way to the next power of two
    if (!(std::fabs(d) < kLimit)) return std::nullopt;
    return static_cast<float>(d);
}

}  // namespace

void TShareVarFloat::LoadIni(TMemIniFile* file)
{
    const float v = ValueFloat();
    const double stored = file->ReadFloat(SecName(), SettingKey(), static_cast<double>(v));
    const std::optional<float> value = ToFloat(stored);
    if (!value) file->Refuse(SecName(), SettingKey(), TMemIniFile::FloatText(static_cast<double>(v)));
    SetValueFloat(value.value_or(v));
}

void TShareVarFloat::SaveIni(TMemIniFile* file)
{
    file->WriteFloat(SecName(), SettingKey(), static_cast<double>(ValueFloat()));
}

int TShareVarFloat::TestIni(TMemIniFile* file)
{
    // Values closer than 0.01 are the same setting. The file keeps 15
    // digits, which for a large value can be further off than that: the text
    // a save would write, or one that loads as this very float, is never a
    // difference. A missing entry, or one that is no float, always is.
    const float v = ValueFloat();
    if (!file->ValueExists(SecName(), SettingKey())) return 1;
    const std::string text = file->ReadString(SecName(), SettingKey(), "");
    if (text == platform::IniFile::FloatText(static_cast<double>(v))) return 0;
    const std::optional<double> stored = platform::IniFile::ParseFloat(text);
    if (!stored) return 1;
    const std::optional<float> loaded = ToFloat(*stored);
    if (!loaded) return 1;
    if (*loaded == v) return 0;
    return std::fabs(*stored - static_cast<double>(v)) < 0.01 ? 0 : 1;
}

}  // namespace tavrel
