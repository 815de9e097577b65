/*
 * Checks the table of per-edition texts, which is addressed by row (edition) and column (kind of
 * text). Rows run KX5, RB3, QOR, TAV from 0 to 3, and the row that FindEdition picks from a
 * program name is the one EditionText and EditionFlag take. One test pins which cells are blank,
 * another the exact wording of chosen columns, and the rest cover bad indexes and the reading of
 * TRUE/FALSE texts. The tests share no state.
 */
#include "contract/Editions.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavrel;

namespace {

// The whole three-letter code must open the name: "RB3770_Driver.EXE" starts with RB3 and gives 1,
// while "RB" is too short and "xTAV" has its code in the wrong place. Row 0 is both KX5's own row
// and the fallback, so a result of 0 does not prove a match.
TEST(Editions, FindEditionMatchesTheCodeAsAPrefixInAnyCase)
{
    struct Case {
        const char* name;
        int row;
    };
    const Case cases[] = {
        {"Tavrel_Driver", 3},     {"Tavrel_Driver.EXE", 3}, {"TAVREL_CONTROL", 3}, {"tav", 3},
        {"Tav", 3},               {"Qoralin_Driver.EXE", 2}, {"qor", 2},          {"RB3770_Driver.EXE", 1},
        {"rb3", 1},               {"KX5_Driver.EXE", 0},    {"kx5", 0},           {"Other_Driver", 0},
        {"", 0},                  {"Ta", 0},                {"T", 0},             {"xTAV", 0},
        {"RB", 0},                {"QO", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(FindEdition(c.name), c.row) << "name \"" << c.name << '"';
}

// A cell in the wrong place would shift every later column of its row; the
// empty/non-empty pattern of each column pins the layout.
TEST(Editions, EachRowHasItsCellsInPlace)
{
    // For each column, which rows hold an empty text ('.') and which not ('x').
    const char* pattern[EditionColumnCount] = {
        "xxxx", "xxxx", "xxxx", "xxxx", "x...", "xxxx", "xxxx", "xxxx", "xxxx", "xxxx",
        "x...", "xxxx", "xxxx", "xxxx", "xxxx", "xxxx", "..x.", "xxxx", "x.xx", ".x.x",
        "...x", "x...", "xxxx", "xxxx", "xxxx", "xxxx", "xxxx", "xxxx", "xxxx",
    };
    // The pattern is indexed column first, EditionText row first. pattern[16] is "..x.", so only
    // row 2 may have text there. A new column needs its own string, or this loop reads a null
    // pointer.
    for (int col = 0; col < EditionColumnCount; ++col)
        for (int row = 0; row < EditionCount; ++row)
            EXPECT_EQ(EditionText(row, col).empty(), pattern[col][row] == '.') << "row " << row << " column " << col;
}

TEST(Editions, TheTextsThatFilesAndPeersDependOn)
{
    struct Case {
        int column;
        const char* rows[EditionCount];
    };
    // Names within a row cannot be derived from one another: row 2 uses Qoralin for its programs,
    // Qovex for its INI and LOG files and QN1 for its bitmaps.
    const Case cases[] = {
        {ec_EditionCode, {"KX5", "RB3", "QOR", "TAV"}},
        {ec_DriverExeName, {"KX5_Driver.EXE", "RB3770_Driver.EXE", "Qoralin_Driver.EXE", "Tavrel_Driver.EXE"}},
        {ec_ControlExeName, {"KX5_Control.EXE", "RB3770_Control.EXE", "Qoralin_Control.EXE", "Tavrel_Control.EXE"}},
        {ec_IniFileName, {"KX5.INI", "RB3770.INI", "Qovex.INI", "Tavrel.INI"}},
        {ec_AllFileName, {"KX5.ALL", "", "", ""}},
        {ec_LogFileName, {"KX5.LOG", "RB3770.LOG", "Qovex.LOG", "Tavrel.LOG"}},
        {ec_ContactBitmapName, {"KX5_CONTACT_BMP", "RB3_CONTACT_BMP", "QN1_CONTACT_BMP", "TAV_CONTACT_BMP"}},
        {ec_HelpBitmapName, {"KX5_HELP_BMP", "RB3_HELP_BMP", "QN1_HELP_BMP", "TAV_HELP_BMP"}},
        {ec_ProductName, {"Pointwell", "RB3770", "QORALIN", "Tavrel"}},
        {ec_VersionText, {"KX5.0.0.73", "RB3770v20", "Hovariv20", "Tavrel v1.00"}},
        {ec_AutoDetectDefault, {"TRUE", "TRUE", "TRUE", "TRUE"}},
        {ec_SenseAdvancedDefault, {"FALSE", "FALSE", "FALSE", "FALSE"}},
        {ec_PanelCaption,
         {"Touchscreen Control Panel", "Touchscreen Control Panel", "Touchscreen Control Panel",
          "Touchscreen Control Panel"}},
        {ec_UserManualFileName, {"User Manual.pdf", "User Manual.pdf", "User Manual.pdf", "User Manual.pdf"}},
        {ec_LicenseFileName, {"License.txt", "License.txt", "License.txt", "License.txt"}},
        {ec_DriverTitle, {"KX5_Driver", "RB3770_Driver", "Qoralin_Driver", "Tavrel_Driver"}},
        {ec_ControlTitle, {"KX5_Control", "RB3770_Control", "Qoralin_Control", "Tavrel_Control"}},
    };
    for (const auto& c : cases)
        for (int row = 0; row < EditionCount; ++row)
            EXPECT_EQ(EditionText(row, c.column), c.rows[row]) << "row " << row << " column " << c.column;
}

// Each count is the first index past the end. An empty result can mean a blank cell or a bad
// index.
TEST(Editions, OutOfRangeCellsAreEmpty)
{
    EXPECT_EQ(EditionText(-1, 0), "");
    EXPECT_EQ(EditionText(EditionCount, 0), "");
    EXPECT_EQ(EditionText(0, -1), "");
    EXPECT_EQ(EditionText(0, EditionColumnCount), "");
}

TEST(Editions, DefaultFlagsAreTrueOnlyForTrueInAnyCase)
{
    EXPECT_TRUE(EditionFlagText("TRUE"));
    EXPECT_TRUE(EditionFlagText("true"));
    EXPECT_TRUE(EditionFlagText("True"));
    EXPECT_FALSE(EditionFlagText("FALSE"));
    EXPECT_FALSE(EditionFlagText(""));
    // The whole text must match; a trailing space is not trimmed.
    EXPECT_FALSE(EditionFlagText("TRUE "));
    EXPECT_FALSE(EditionFlagText("1"));
    // One all-TRUE and one all-FALSE column show that the flag follows the cell.
    for (int row = 0; row < EditionCount; ++row) {
        EXPECT_TRUE(EditionFlag(row, ec_AutoDetectDefault));
        EXPECT_FALSE(EditionFlag(row, ec_SenseAdvancedDefault));
    }
}

}  // namespace
