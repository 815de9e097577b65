#pragma once

// The built-in table of the product's editions, shared by the driver and the
// control panel. A program picks its row once, from its own file name, and
// keeps it: the row names its files, its window titles and the identity texts
// written into the settings file.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavrel {

// The 29 cells of an edition row, in their fixed order.
enum EditionColumn : int {
    ec_EditionCode = 0,
    ec_DriverExeName,
    ec_ControlExeName,
    ec_IniFileName,
    ec_AllFileName,
    ec_LogFileName,
    ec_ContactBitmapName,
    ec_HelpBitmapName,
    ec_ProductName,
    ec_VersionText,
    ec_LegalNoticeText,
    ec_CompanyName,
    ec_AddressLine1,
    ec_AddressLine2,
    ec_AddressLine3,
    ec_AddressLine4,
    ec_AddressLine5,
    ec_TelephoneText,
    ec_FaxText,
    ec_WebSite,
    ec_EMailAddress,
    ec_PatentsText,
    ec_AutoDetectDefault,
    ec_SenseAdvancedDefault,
    ec_PanelCaption,
    ec_UserManualFileName,
    ec_LicenseFileName,
    ec_DriverTitle,
    ec_ControlTitle,
};

inline constexpr int EditionColumnCount = 29;
inline constexpr int EditionCount = 4;

// One row: every cell is a text, an empty cell the empty text.
struct EditionInfo {
    std::array<std::string_view, EditionColumnCount> Cell;
};

extern const std::array<EditionInfo, EditionCount> EditionTable;

// The first row whose edition code begins `name` (the program's file name
// without folder), letters compared without regard to case; row 0 when none
// does.
int FindEdition(std::string_view name);

// The text of a cell; the empty text for a row or column out of range.
std::string_view EditionText(int row, int column);

// The folder of a program's path, where its edition's files lie, with a
// trailing separator, so that a file name appended to it gives the file's
// path.
std::string ProgramFolderOf(const std::filesystem::path& programPath);

// A default cell read as a flag: true exactly for "TRUE" in any case.
bool EditionFlagText(std::string_view text);
inline bool EditionFlag(int row, int column) { return EditionFlagText(EditionText(row, column)); }

}  // namespace tavrel
