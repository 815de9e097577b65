// Writes or reads the settings round-trip variables, as one of two processes:
//   settings_trip_helper write <file> [locale]   set the written values, save
//   settings_trip_helper read <file>             set the reader values, load,
//                                                print every element
// Exit codes: 0 done, 2 usage, 3 the save failed, 77 the locale is missing.

#include "platform/IniFile.h"
#include "shared/ShareManager.h"
#include "shared/ShareVarPoly.h"
#include "tests/shared/SettingsTripTable.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale>
#include <stdexcept>
#include <string>

using namespace tavrel;

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    if (argc > 3) {
        // The writer may run under another locale: the file must not notice.
        if (std::setlocale(LC_ALL, argv[3]) == nullptr) return 77;
        try {
            std::locale::global(std::locale(argv[3]));
        } catch (const std::runtime_error&) {
            return 77;
        }
    }

    TShareVarPoly poly;
    for (const test::TripVar& t : test::kTripVars) {
        TShareVarBase* v = poly.AddItem(t.section, t.name, t.type, t.count, nullptr, nullptr, t.saveable);
        if (v == nullptr) return 2;
        for (int i = 0; i < t.count; ++i) {
            // Element 0 exactly as written (-0.0 + 0 would lose its sign).
            const double written = i == 0 ? t.written : t.written + i;
            test::SetElement(v, i, mode == "write" ? written : t.reader);
        }
    }
    TShareManager manager;
    manager.SetFileName(argv[2]);

    if (mode == "write") {
        try {
            manager.SaveIni();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 3;
        }
        return 0;
    }
    if (mode != "read") return 2;
    manager.LoadIni();
    for (int k = 0; k < poly.GetCount(); ++k) {
        TShareVarBase* v = poly.GetVar(k);
        for (int i = 0; i < v->VarCount(); ++i) {
            // Hexadecimal floats: every bit of the value, whatever the locale.
            std::printf("%s/%s/%d=%a\n", v->SecName().c_str(), v->VarName().c_str(), i, test::GetElement(v, i));
        }
    }
    std::printf("TestIni=%d\n", manager.TestIni());
    return 0;
}
