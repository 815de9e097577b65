#pragma once

#include <clocale>
#include <locale>
#include <stdexcept>

namespace tavrel::test {

// Switches the process to a locale whose decimal separator is a comma, to
// prove that numbers in files never follow the locale; restores "C" however
// the test ends. ok is false when no such locale is installed.
struct DecimalCommaLocale {
    bool ok = false;
    DecimalCommaLocale()
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
            if (std::setlocale(LC_ALL, name) == nullptr) continue;
            try {
                std::locale::global(std::locale(name));
            } catch (const std::runtime_error&) {
                std::setlocale(LC_ALL, "C");
                continue;
            }
            ok = true;
            return;
        }
    }
    ~DecimalCommaLocale()
    {
        std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, "C");
    }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;
};

}  // namespace tavrel::test
