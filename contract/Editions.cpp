/*
 * Keeps one row of constant texts for each product edition and offers the lookups that read them.
 * FindEdition turns a program's file name into a row number, and EditionText takes that number
 * with a column to fetch one cell, which EditionFlagText can then read as a flag. Cells are
 * matched to EditionColumn by position alone, so a text left out would shift those after it into
 * the wrong columns; an absent text is therefore written as an empty string.
 */
#include "contract/Editions.h"

#include <cstddef>

namespace tavrel {

// The identity cells hold placeholder texts of the right kind: names and
// addresses of no real maker, telephone numbers from ranges kept for fiction,
// reserved example domains.
const std::array<EditionInfo, EditionCount> EditionTable = {{
    {{
        "KX5",
        "KX5_Driver.EXE",
        "KX5_Control.EXE",
        "KX5.INI",
        "KX5.ALL",
        "KX5.LOG",
        "KX5_CONTACT_BMP",
        "KX5_HELP_BMP",
        "Pointwell",
        "KX5.0.0.73",
        "Copyright (c) Example Sensing Ltd. All rights reserved.",
        "Example Sensing Ltd",
        "Unit 1, Sample Park",
        "Mill Lane",
        "Sampleton SX1 0AA",
        "United Kingdom",
        "",
        "+44 (0)1632 960001",
        "+44 (0)1632 960002",
        "",
        "",
        "US 0000001; US 0000002; US 0000003",
        "TRUE",
        "FALSE",
        "Touchscreen Control Panel",
        "User Manual.pdf",
        "License.txt",
        "KX5_Driver",
        "KX5_Control",
    }},
    {{
        "RB3",
        "RB3770_Driver.EXE",
        "RB3770_Control.EXE",
        "RB3770.INI",
        "",
        "RB3770.LOG",
        "RB3_CONTACT_BMP",
        "RB3_HELP_BMP",
        "RB3770",
        "RB3770v20",
        "",
        "Example Displays Inc",
        "100 Placeholder Avenue",
        "Suite 200",
        "Exampleville, ST 00000",
        "USA",
        "",
        "+1 (555) 555-0100",
        "",
        "www.example.com",
        "",
        "",
        "TRUE",
        "FALSE",
        "Touchscreen Control Panel",
        "User Manual.pdf",
        "License.txt",
        "RB3770_Driver",
        "RB3770_Control",
    }},
    {{
        "QOR",
        "Qoralin_Driver.EXE",
        "Qoralin_Control.EXE",
        "Qovex.INI",
        "",
        "Qovex.LOG",
        "QN1_CONTACT_BMP",
        "QN1_HELP_BMP",
        "QORALIN",
        "Hovariv20",
        "",
        "Example Panels GmbH",
        "Musterstrasse 1",
        "Gebaeude B",
        "00000 Musterstadt",
        "Postfach 0000",
        "Germany",
        "+49 000 000000",
        "+49 000 000001",
        "",
        "",
        "",
        "TRUE",
        "FALSE",
        "Touchscreen Control Panel",
        "User Manual.pdf",
        "License.txt",
        "Qoralin_Driver",
        "Qoralin_Control",
    }},
    {{
        "TAV",
        "Tavrel_Driver.EXE",
        "Tavrel_Control.EXE",
        "Tavrel.INI",
        "",
        "Tavrel.LOG",
        "TAV_CONTACT_BMP",
        "TAV_HELP_BMP",
        "Tavrel",
        "Tavrel v1.00",
        "",
        "Example Touch Co",
        "2 Sample Road",
        "Exampleford",
        "Sampleshire EX0 0EX",
        "United Kingdom",
        "",
        "+44 (0)1632 960100 (weekdays 9:00 to 17:00)",
        "+44 (0)1632 960101",
        "www.example.org",
        "support@example.org",
        "",
        "TRUE",
        "FALSE",
        "Touchscreen Control Panel",
        "User Manual.pdf",
        "License.txt",
        "Tavrel_Driver",
        "Tavrel_Control",
    }},
}};

namespace {

// Only the letters a to z change, whatever the locale, so the comparison gives the same result on
// every machine.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualNoCase(std::string_view a, std::string_view b)
{
    // Equal lengths are required first, so that the loop can index both texts with one counter.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

}  // namespace

// Tests each row's code against the same number of leading characters of the name.
// "rb3770_driver.exe" is cut to "rb3", which equals "RB3", so the result is 1. A name shorter than
// a code cannot match it, and the first matching row wins, so no code should be empty or begin
// another one.
int FindEdition(std::string_view name)
{
    for (int row = 0; row < EditionCount; ++row) {
        const std::string_view code = EditionTable[static_cast<size_t>(row)].Cell[ec_EditionCode];
        if (name.size() >= code.size() && EqualNoCase(name.substr(0, code.size()), code)) return row;
    }
    return 0;
}

std::string_view EditionText(int row, int column)
{
    // The range test must precede the casts, since a negative index would turn into a huge
    // unsigned one.
    if (row < 0 || row >= EditionCount || column < 0 || column >= EditionColumnCount) return {};
    return EditionTable[static_cast<size_t>(row)].Cell[static_cast<size_t>(column)];
}

std::string ProgramFolderOf(const std::filesystem::path& programPath)
{
    std::string folder = programPath.parent_path().string();
    // A program directly under the root has the parent "/", which already ends in a separator and
    // gets no second one.
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// Any other text, such as "1" or an empty cell, reads as false.
bool EditionFlagText(std::string_view text) { return EqualNoCase(text, "TRUE"); }

}  // namespace tavrel
