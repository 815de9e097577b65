#include "tests/support/BoundByPermissions.h"
#include "tests/support/Files.h"
#include "tests/support/LinkFlipper.h"
#include "tests/support/DecimalCommaLocale.h"
#include "platform/IniFile.h"
#include "tests/support/TestDirs.h"
#include "tests/support/UnwritableFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <clocale>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <locale>
#include <map>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tavrel::platform::IniFile;
using tavrel::platform::IniFileError;

namespace {

using tavrel::test::ReadWholeFile;
using tavrel::test::WriteWholeFile;

std::vector<std::string> FolderEntries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

IniFile FromText(const std::string& text)
{
    const fs::path p = tavrel::test::CaseDir() / "from-text.ini";
    WriteWholeFile(p, text);
    return IniFile(p);
}

// ---------------------------------------------------------------------------
// Value forms, both ways. Run under the "C" locale and under one with a
// decimal comma: neither may change a single character.

struct FloatCase {
    double value;
    const char* text;
};

// The general form with up to 15 significant digits (values as hex floats).
const FloatCase kFloatTexts[] = {
    {static_cast<double>(0x1.99999ap-5f), "0.0500000007450581"},  // the float 0.05
    {static_cast<double>(0x1.99999ap-4f), "0.100000001490116"},   // the float 0.1
    {static_cast<double>(0x1.47ae14p-7f), "0.00999999977648258"},  // the float 0.01
    {0x1p+0, "1"},
    {0x0p+0, "0"},
    {-0x0p+0, "-0"},
    {-0x1.4p+1, "-2.5"},
    {0x1.9p+6, "100"},
    {0x1.999999999999ap-4, "0.1"},
    {0x1.5555555555555p-2, "0.333333333333333"},
    {-0x1.edd2f1a9fbe77p+6, "-123.456"},
    {0x1.fffffffc00000p+30, "2147483647"},
    {0x1.c12218377de40p+46, "123456789012345"},  // 15 digits: still fixed
    {0x1.c6bf526340000p+49, "1e+15"},            // exponent 15: exponent form
    {0x1.18b54f22aeb00p+50, "1.23456789012346e+15"},
    {0x1.5af1d78b58c40p+66, "1e+20"},
    {0x1.a36e2eb1c432dp-14, "0.0001"},  // exponent -4: still fixed
    {0x1.4f8b588e368f1p-17, "1e-05"},
    {0x1.421f5f40d8376p-23, "1.5e-07"},
    {static_cast<double>(FLT_MAX), "3.40282346638529e+38"},
    {static_cast<double>(0x1p-149f), "1.40129846432482e-45"},  // smallest float
};

struct IntCase {
    const char* text;
    std::optional<int32_t> value;  // nullopt: no integer, the default is read
};

const IntCase kIntTexts[] = {
    {"0", 0},
    {"42", 42},
    {"-17", -17},
    {"2147483647", INT32_MAX},
    {"-2147483648", INT32_MIN},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"0x10", 16},
    {"0X1f", 31},
    {"0x7FFFFFFF", INT32_MAX},
    {"0x80000000", INT32_MIN},
    {"0xFFFFFFFF", -1},
    {"0x100000000", std::nullopt},
    {"$10", 16},
    {"$ff", 255},
    {"$FFFFFFFF", -1},
    {"0x", std::nullopt},
    {"$", std::nullopt},
    {"0x1g", std::nullopt},
    {"-0x10", std::nullopt},
    {"-$10", std::nullopt},
    {"0x-1", std::nullopt},
    {"abc", std::nullopt},
    {"12abc", std::nullopt},
    {"+5", 5},
    {" 7 ", 7},
    {"\t-3", -3},
    {"+0x10", std::nullopt},
    {"+-5", std::nullopt},
    {"++5", std::nullopt},
    {"- 5", std::nullopt},
    {"+", std::nullopt},
    {"1.5", std::nullopt},
    {"1 2", std::nullopt},
    {"", std::nullopt},
    {" ", std::nullopt},
};

struct ParseFloatCase {
    const char* text;
    std::optional<double> value;
};

const ParseFloatCase kFloatReads[] = {
    {"1.5", 0x1.8p+0},
    {"-0.25", -0x1p-2},
    {"1e3", 0x1.f4p+9},
    {"2.5E-3", 0x1.47ae147ae147bp-9},
    {".5", 0x1p-1},
    {"7", 0x1.cp+2},
    {"1.004", 0x1.010624dd2f1aap+0},
    {"1,5", std::nullopt},
    {"1.5.", std::nullopt},
    {"+1", std::nullopt},
    {"nan", std::nullopt},
    {"inf", std::nullopt},
    {"-inf", std::nullopt},
    {"1e999", std::nullopt},
    {"0x1p3", std::nullopt},
    {"abc", std::nullopt},
    {"", std::nullopt},
};

void CheckValueForms()
{
    for (const FloatCase& c : kFloatTexts) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IniFile::FloatText(c.value), c.text);
        const auto back = IniFile::ParseFloat(c.text);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(IniFile::FloatText(*back), c.text);  // the text is stable
        EXPECT_EQ(std::signbit(*back), std::signbit(c.value));
        if (c.value == static_cast<double>(static_cast<float>(c.value))) {
            // A float's text brings back the same float: 15 digits are more
            // than the 9 a float needs.
            EXPECT_EQ(static_cast<float>(*back), static_cast<float>(c.value));
        } else if (std::strchr(c.text, 'e') == nullptr && std::strlen(c.text) < 16) {
            EXPECT_EQ(*back, c.value);  // short texts of doubles are exact
        }
    }
    for (const ParseFloatCase& c : kFloatReads) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IniFile::ParseFloat(c.text), c.value);
    }
    for (const IntCase& c : kIntTexts) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IniFile::ParseInteger(c.text), c.value);
    }

    // The same forms through the file: written texts and read values.
    IniFile ini;
    ini.WriteInteger("S", "Neg", -5);
    ini.WriteInteger("S", "Max", INT32_MAX);
    ini.WriteBool("S", "T", true);
    ini.WriteBool("S", "F", false);
    ini.WriteFloat("S", "Flo", static_cast<double>(0.05f));
    ini.WriteFloat("S", "One", 1.0);
    ini.WriteFloat("S", "Big", 1e20);
    ini.WriteString("S", "Hex", "0x10");
    ini.WriteString("S", "Dollar", "$ff");
    ini.WriteString("S", "Text", "abc");
    ini.WriteString("S", "Two", "2");
    ini.WriteString("S", "Empty", "");
    ini.WriteString("S", "Comma", "1,5");
    EXPECT_EQ(ini.Text(),
              "[S]\nNeg=-5\nMax=2147483647\nT=1\nF=0\nFlo=0.0500000007450581\nOne=1\nBig=1e+20\n"
              "Hex=0x10\nDollar=$ff\nText=abc\nTwo=2\nEmpty=\nComma=1,5\n");
    EXPECT_EQ(ini.ReadInteger("S", "Neg", 0), -5);
    EXPECT_EQ(ini.ReadInteger("S", "Hex", 0), 16);
    EXPECT_EQ(ini.ReadInteger("S", "Dollar", 0), 255);
    EXPECT_EQ(ini.ReadInteger("S", "Text", 99), 99);
    EXPECT_EQ(ini.ReadInteger("S", "Missing", 99), 99);
    EXPECT_TRUE(ini.ReadBool("S", "T", false));
    EXPECT_FALSE(ini.ReadBool("S", "F", true));
    EXPECT_TRUE(ini.ReadBool("S", "Two", false));  // non-zero is true
    EXPECT_TRUE(ini.ReadBool("S", "Text", true));  // no number: the default
    EXPECT_FALSE(ini.ReadBool("S", "Text", false));
    EXPECT_EQ(static_cast<float>(ini.ReadFloat("S", "Flo", 0.0)), 0.05f);
    EXPECT_EQ(ini.ReadFloat("S", "One", 0.0), 1.0);
    EXPECT_EQ(ini.ReadFloat("S", "Big", 0.0), 1e20);
    EXPECT_EQ(ini.ReadFloat("S", "Empty", 7.5), 7.5);
    EXPECT_EQ(ini.ReadFloat("S", "Comma", 7.5), 7.5);
    EXPECT_EQ(ini.ReadFloat("S", "Missing", 7.5), 7.5);
}

TEST(IniFileValues, FormsBothWays) { CheckValueForms(); }

using tavrel::test::DecimalCommaLocale;

TEST(IniFileValues, FormsBothWaysUnderADecimalCommaLocale)
{
    DecimalCommaLocale locale;
    if (!locale.ok) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/install-deps makes it)";
    // The locale is really in force: the C library now writes a comma.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    ASSERT_STREQ(buf, "1,5");
    CheckValueForms();
}

// ---------------------------------------------------------------------------
// Structure: what nobody writes stays as found.

TEST(IniFileText, UntouchedFileReadsBackByteForByte)
{
    const std::string texts[] = {
        "; settings\n\nloose line before any section\n[Comm]\nPortInt1=3\n  Spaced Key  =  spaced value  \n"
        "# hash comment\n[Empty]\n\n[Odd]\nno equals sign here\n=no key\n",
        "\xEF\xBB\xBF[A]\r\nK=1\r\n\r\n[B]\r\nL=2\r\n",
        "[A]\nK=1",
        "[A]\rK=1\r\r; two CRs are a blank line\r",
        "",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FromText(text).Text(), text);
    }
}

// Every kind of line end, as a saved file must read back: the same sections
// and keys before and after any number of saves, the lines nobody wrote with
// their own bytes, and added lines ending as the first line does.
TEST(IniFileText, EveryLineEndReadsTheSameBeforeAndAfterSaves)
{
    struct Case {
        const char* name;
        std::string text;
        std::string saved;  // after PortInt1=4 and a new NewInt1=5 in [Comm]
    };
    const Case cases[] = {
        {"LF", "[Comm]\nPortInt1=3\n[Junk]\nX=1\n", "[Comm]\nPortInt1=4\nNewInt1=5\n[Junk]\nX=1\n"},
        {"CR LF", "[Comm]\r\nPortInt1=3\r\n[Junk]\r\nX=1\r\n",
         "[Comm]\r\nPortInt1=4\r\nNewInt1=5\r\n[Junk]\r\nX=1\r\n"},
        {"CR", "[Comm]\rPortInt1=3\r[Junk]\rX=1\r", "[Comm]\rPortInt1=4\rNewInt1=5\r[Junk]\rX=1\r"},
        {"CR CR LF in an LF file", "[Comm]\nPortInt1=3\n[Junk]\r\r\nX=1\n",
         "[Comm]\nPortInt1=4\nNewInt1=5\n[Junk]\r\r\nX=1\n"},
        {"CR CR LF first", "[Comm]\r\r\nPortInt1=3\r\r\n[Junk]\r\r\nX=1\r\r\n",
         "[Comm]\r\r\nPortInt1=4\r\r\nNewInt1=5\r\n[Junk]\r\r\nX=1\r\r\n"},
        {"mixed", "[Comm]\r\nPortInt1=3\n[Junk]\rX=1\r\n", "[Comm]\r\nPortInt1=4\nNewInt1=5\r\n[Junk]\rX=1\r\n"},
        {"none at the end", "[Junk]\nX=1\n[Comm]\nPortInt1=3", "[Junk]\nX=1\n[Comm]\nPortInt1=4\nNewInt1=5\n"},
    };
    const auto expectMeaning = [](const IniFile& ini, int port) {
        EXPECT_EQ(ini.ReadSection("Comm").front(), "PortInt1");
        EXPECT_EQ(ini.ReadInteger("Comm", "PortInt1", 0), port);
        EXPECT_EQ(ini.ReadSection("Junk"), std::vector<std::string>{"X"});
        EXPECT_EQ(ini.ReadString("Junk", "X", ""), "1");
        EXPECT_FALSE(ini.ValueExists("Junk", "PortInt1"));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = tavrel::test::CaseDir() / "KX5.INI";
        WriteWholeFile(p, c.text);
        IniFile ini(p);
        expectMeaning(ini, 3);
        EXPECT_EQ(ini.ReadSection("Comm"), std::vector<std::string>{"PortInt1"});
        ini.WriteInteger("Comm", "PortInt1", 4);
        ini.WriteInteger("Comm", "NewInt1", 5);
        ini.UpdateFile();
        EXPECT_EQ(ReadWholeFile(p), c.saved);
        for (int save = 0; save < 3; ++save) {
            IniFile again(p);
            expectMeaning(again, 4);
            EXPECT_EQ(again.ReadSection("Comm"), (std::vector<std::string>{"PortInt1", "NewInt1"}));
            EXPECT_EQ(again.ReadInteger("Comm", "NewInt1", 0), 5);
            again.WriteInteger("Comm", "PortInt1", 4);
            again.UpdateFile();
            EXPECT_EQ(ReadWholeFile(p), c.saved);
        }
    }
}

TEST(IniFileText, NamesMatchWithoutCaseAndWritesKeepEverythingElseInPlace)
{
    IniFile ini = FromText(
        "; kept comment\n"
        "[Comm]\n"
        "PortInt1=3\n"
        "Unknown=keep me\n"
        "\n"
        "[Hand]\n"
        "Edited = 0x20\n"
        "; trailing comment of Hand\n"
        "\n"
        "[Sense]\n"
        "FixedThresholdFlo1=1.5\n");

    EXPECT_TRUE(ini.SectionExists("COMM"));
    EXPECT_TRUE(ini.ValueExists("comm", "portint1"));
    EXPECT_EQ(ini.ReadInteger("hand", "EDITED", 0), 32);  // blanks around key and value are not part of them
    EXPECT_EQ(ini.ReadSection("Comm"), (std::vector<std::string>{"PortInt1", "Unknown"}));

    ini.WriteInteger("comm", "PORTINT1", 4);          // replaced in place, in the writer's spelling
    ini.WriteInteger("Hand", "Added", 1);             // after the section's last key, before its comment
    ini.WriteFloat("Sense", "FixedThresholdFlo1", 2.0);
    ini.WriteBool("Output", "DC_EnabledBoo1", true);  // a new section at the end
    EXPECT_EQ(ini.Text(),
              "; kept comment\n"
              "[Comm]\n"
              "PORTINT1=4\n"
              "Unknown=keep me\n"
              "\n"
              "[Hand]\n"
              "Edited = 0x20\n"
              "Added=1\n"
              "; trailing comment of Hand\n"
              "\n"
              "[Sense]\n"
              "FixedThresholdFlo1=2\n"
              "\n"
              "[Output]\n"
              "DC_EnabledBoo1=1\n");
}

TEST(IniFileText, RepeatedSectionsAreOneSection)
{
    IniFile ini = FromText("[A]\nX=1\n[B]\nY=2\n[a]\nZ=3\nX=9\n");
    EXPECT_EQ(ini.ReadInteger("A", "Z", 0), 3);
    EXPECT_EQ(ini.ReadInteger("A", "X", 0), 1);  // the first one counts
    EXPECT_EQ(ini.ReadSection("A"), (std::vector<std::string>{"X", "Z"}));
    ini.WriteInteger("A", "New", 5);
    ini.WriteInteger("A", "Z", 4);
    EXPECT_EQ(ini.Text(), "[A]\nX=1\nNew=5\n[B]\nY=2\n[a]\nZ=4\nX=9\n");
    ini.EraseSection("a");
    EXPECT_EQ(ini.Text(), "[B]\nY=2\n");
    EXPECT_FALSE(ini.SectionExists("A"));
}

TEST(IniFileText, EraseSectionTakesItsLinesUpToTheNextHeader)
{
    IniFile ini = FromText("[General]\nProduct=X\nHand=1\n\n[Product]\nVersion=1\n\n[Comm]\nPortInt1=3\n");
    ini.EraseSection("General");
    ini.EraseSection("Product");
    ini.EraseSection("Absent");
    ini.WriteString("General", "Product", "Y");
    EXPECT_EQ(ini.Text(), "[Comm]\nPortInt1=3\n\n[General]\nProduct=Y\n");
    EXPECT_TRUE(ini.ReadSection("Absent").empty());
}

// Look-ups go through an index of sections and keys, made as the file is
// read and as sections are first asked about; after every edit each look-up
// must give what a fresh read of the text gives.
TEST(IniFileText, LookUpsAgreeWithTheTextAfterEveryEdit)
{
    IniFile ini = FromText("k=before any section\n[A]\nX=1\n; note\n[B]\nY=2\n[a]\nZ=3\nX=9\n[C]\n");
    struct Edit {
        const char* what;
        std::function<void(IniFile&)> apply;
    };
    const Edit edits[] = {
        {"read first", [](IniFile& f) { (void)f.ReadString("A", "Z", ""); }},
        {"rewrite in other case", [](IniFile& f) { f.WriteString("a", "z", "30"); }},
        {"new key in an indexed section", [](IniFile& f) { f.WriteString("A", "W", "4"); }},
        {"new key in a section not yet asked about", [](IniFile& f) { f.WriteString("b", "V", "5"); }},
        {"new key in an empty section", [](IniFile& f) { f.WriteString("C", "U", "6"); }},
        {"new section", [](IniFile& f) { f.WriteString("D", "T", "7"); }},
        {"erase a repeated section", [](IniFile& f) { f.EraseSection("A"); }},
        {"the erased section again", [](IniFile& f) { f.WriteString("A", "X", "8"); }},
        {"erase the new one", [](IniFile& f) { f.EraseSection("d"); }},
    };
    const std::pair<const char*, const char*> probes[] = {
        {"A", "X"}, {"A", "Z"}, {"A", "W"}, {"a", "x"}, {"B", "Y"}, {"B", "V"}, {"C", "U"},
        {"D", "T"}, {"", "k"},  {"A", "k"}, {"B", "X"},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        e.apply(ini);
        const IniFile fresh = FromText(ini.Text());
        for (const auto& [section, key] : probes) {
            EXPECT_EQ(ini.ReadString(section, key, "-"), fresh.ReadString(section, key, "-"))
                << "[" << section << "] " << key << " in\n" << ini.Text();
        }
        for (const char* section : {"A", "B", "C", "D"}) {
            EXPECT_EQ(ini.SectionExists(section), fresh.SectionExists(section)) << section;
            EXPECT_EQ(ini.ReadSection(section), fresh.ReadSection(section)) << section;
        }
    }
    EXPECT_EQ(ini.Text(), "k=before any section\n[B]\nY=2\nV=5\n[C]\nU=6\n\n[A]\nX=8\n");
}

TEST(IniFileText, CrLfFilesReadAndKeepTheirLineEnds)
{
    IniFile ini = FromText("[Sense]\r\nLevelInt1=12\r\nName=text\r\n");
    EXPECT_EQ(ini.ReadInteger("Sense", "LevelInt1", 0), 12);
    EXPECT_EQ(ini.ReadString("Sense", "Name", ""), "text");
    ini.WriteInteger("Sense", "LevelInt1", 13);
    ini.WriteInteger("Calib", "ModeInt1", 1);
    EXPECT_EQ(ini.Text(), "[Sense]\r\nLevelInt1=13\r\nName=text\r\n\r\n[Calib]\r\nModeInt1=1\r\n");
}

TEST(IniFileText, NamesThatWouldNotReadBackAreRefused)
{
    IniFile ini;
    const std::pair<const char*, const char*> bad[] = {
        {"", "K"}, {"S", ""}, {" S", "K"}, {"S", "K "}, {"S\n", "K"}, {"S", "K\r"},
        {"S", "A=B"}, {"S", ";K"}, {"S", "#K"}, {"S", "[K"},
    };
    for (const auto& [section, key] : bad) {
        SCOPED_TRACE(std::string(section) + "/" + key);
        EXPECT_THROW(ini.WriteString(section, key, "v"), std::invalid_argument);
    }
    EXPECT_THROW(ini.WriteString("S", "K", "two\nlines"), std::invalid_argument);
    EXPECT_EQ(ini.Text(), "");
    ini.WriteString("S", "K", "  padded  ");
    EXPECT_EQ(ini.ReadString("S", "K", "x"), "padded");
}

// ---------------------------------------------------------------------------
// Files on disk.

TEST(IniFileDisk, MissingFileIsEmptyAndTheWriteCreatesIt)
{
    const fs::path p = tavrel::test::CaseDir() / "KX5.INI";
    IniFile ini(p);
    EXPECT_EQ(ini.Text(), "");
    EXPECT_EQ(ini.FileName(), p);
    EXPECT_FALSE(fs::exists(p));
    ini.WriteInteger("Comm", "PortInt1", 3);
    ini.UpdateFile();
    EXPECT_EQ(ReadWholeFile(p), "[Comm]\nPortInt1=3\n");
    EXPECT_EQ(FolderEntries(p.parent_path()), (std::vector<std::string>{"KX5.INI", "dev", "run", "serial"}));
    // Reading it back and writing again changes nothing.
    IniFile(p).UpdateFile();
    EXPECT_EQ(ReadWholeFile(p), "[Comm]\nPortInt1=3\n");
}

// Something at the path that is no regular file cannot be read, so it reads
// as empty (a FIFO without being waited on: its open would wait for a
// writer), and writing back cannot replace it and says so.
TEST(IniFileDisk, APathThatIsNoRegularFileReadsAsEmptyAndIsNeverReplaced)
{
    struct Case {
        const char* what;
        bool (*make)(const fs::path&);
        bool (*still)(const fs::path&);
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& p) { return fs::create_directory(p); },
         [](const fs::path& p) { return fs::is_directory(p); }},
        {"a FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
         [](const fs::path& p) { return fs::is_fifo(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path p = tavrel::test::CaseDir() / (std::string(c.what).substr(2) + ".ini");
        ASSERT_TRUE(c.make(p));
        IniFile ini(p);
        EXPECT_EQ(ini.Text(), "");
        EXPECT_EQ(ini.ReadInteger("Comm", "PortInt1", 7), 7);
        ini.WriteInteger("Comm", "PortInt1", 3);
        EXPECT_THROW(ini.UpdateFile(), IniFileError);
        EXPECT_TRUE(c.still(p));
    }
}

TEST(IniFileDisk, UnnamedFileIsNotWritten)
{
    IniFile ini;
    ini.WriteInteger("A", "B", 1);
    EXPECT_THROW(ini.UpdateFile(), IniFileError);
}

TEST(IniFileDisk, ASaveRemovesTheTemporaryFilesOfProcessesThatAreGone)
{
    const fs::path dir = tavrel::test::CaseDir() / "settings";
    fs::create_directory(dir);
    const fs::path p = dir / "KX5.INI";
    WriteWholeFile(p, "[A]\nB=1\n");

    // A child killed while it writes its temporary file, as a SIGKILL during
    // a save leaves it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string name = ".KX5.INI." + std::to_string(::getpid()) + ".0.tmp";
        WriteWholeFile(dir / name, "[A]\nB=");
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string dead = ".KX5.INI." + std::to_string(child) + ".0.tmp";
    ASSERT_TRUE(fs::exists(dir / dead));
    // A live process's temporary file and files of other names stay.
    const std::string live = ".KX5.INI." + std::to_string(::getppid()) + ".3.tmp";
    WriteWholeFile(dir / live, "busy");
    WriteWholeFile(dir / ".other.ini.1.0.tmp", "not ours");

    IniFile ini(p);
    ini.WriteInteger("A", "B", 2);
    ini.UpdateFile();
    EXPECT_EQ(ReadWholeFile(p), "[A]\nB=2\n");
    EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{".KX5.INI." + std::to_string(::getppid()) + ".3.tmp",
                                                             ".other.ini.1.0.tmp", "KX5.INI"}));
}

TEST(IniFileDisk, ReplacingKeepsPermissionsAndLinks)
{
    const fs::path dir = tavrel::test::CaseDir();
    const fs::path real = dir / "real.ini";
    WriteWholeFile(real, "[A]\nB=1\n");
    ::chmod(real.c_str(), 0640);
    fs::create_symlink("real.ini", dir / "link.ini");

    IniFile ini(dir / "link.ini");
    EXPECT_EQ(ini.ReadInteger("A", "B", 0), 1);
    ini.WriteInteger("A", "B", 2);
    ini.UpdateFile();

    EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
    EXPECT_EQ(ReadWholeFile(real), "[A]\nB=2\n");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A link is written through whether or not its target is there yet: a
// missing target is made as a missing settings file would be, and the links
// stay. One that cannot lead to a file (its target's folder is missing, it
// loops) is refused with the reason and left as it was. A dangling link used
// to be replaced by a plain file.
//
// In a folder that every user can write in (/tmp), the link's last step may
// be another user's: a link of theirs is followed only as the kernel's own
// protection of such folders would follow it (theirs is not), whatever the
// machine's setting, and no settings file is made there, nor another user's
// replaced. Else another user could make root write, or make, a root-only
// file.
TEST(IniFileDisk, ALinkIsWrittenThroughOrRefusedWhateverItsTarget)
{
    constexpr uid_t kOther = 65534;
    struct Entry {
        const char* name;  // in the case's folder
        const char* to;    // where the link points ("@" is the case's folder); none: a plain file
        bool theirs;       // another user's
    };
    struct Case {
        const char* what;
        std::vector<Entry> entries;  // the settings file, KX5.INI, first
        const char* written;         // the file that gets the text; none: refused
        const char* reason;          // in the refusal ("@" is the case's folder)
    };
    const Case cases[] = {
        {"to a file not there yet", {{"KX5.INI", "real.ini", false}}, "real.ini", ""},
        {"to a link to a file not there yet", {{"KX5.INI", "mid.ini", false}, {"mid.ini", "real.ini", false}},
         "real.ini", ""},
        {"to a file not there yet, by its full path", {{"KX5.INI", "@/real.ini", false}}, "real.ini", ""},
        {"to a file in a folder that is not there", {{"KX5.INI", "gone/real.ini", false}}, nullptr, "gone"},
        {"to a file in a folder that is not there, by a way up", {{"KX5.INI", "shared/../gone/real.ini", false}},
         nullptr, "a link to @/gone/real.ini, whose folder @/gone cannot be used"},
        {"to itself", {{"KX5.INI", "KX5.INI", false}}, nullptr, "link"},
        {"to its own file in a shared folder",
         {{"KX5.INI", "shared/mine.ini", false}, {"shared/mine.ini", nullptr, false}}, "shared/mine.ini", ""},
        {"to its own link in a shared folder, to a root-only file",
         {{"KX5.INI", "shared/x", false}, {"shared/x", "../private/canary", false}}, "private/canary", ""},
        {"to another user's link in a shared folder, to a root-only file",
         {{"KX5.INI", "shared/x", false}, {"shared/x", "../private/canary", true}}, nullptr,
         "shared/x belongs to another user (nobody, uid 65534)"},
        {"to another user's link in a shared folder, to a root-only file not there yet",
         {{"KX5.INI", "@/shared/x", false}, {"shared/x", "@/private/new", true}}, nullptr,
         "shared/x belongs to another user"},
        {"to another user's link in a shared folder, on a path through it",
         {{"KX5.INI", "shared/x/canary", false}, {"shared/x", "../private", true}}, nullptr,
         "shared/x belongs to another user"},
        {"to a file not there yet in a shared folder", {{"KX5.INI", "shared/x", false}}, nullptr,
         "every user can write in"},
        {"to another user's file in a shared folder",
         {{"KX5.INI", "shared/x", false}, {"shared/x", nullptr, true}}, nullptr,
         "shared/x belongs to another user"},
    };
    const bool root = ::geteuid() == 0;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool needsAnother =
            std::any_of(c.entries.begin(), c.entries.end(), [](const Entry& e) { return e.theirs; });
        if (needsAnother && !root) continue;  // only root can give a link to another user
        const fs::path dir = tavrel::test::CaseDir() / ("case" + std::to_string(n++));
        // A folder every user can write in, as /tmp is, and a root-only one.
        fs::create_directory(dir);
        fs::create_directory(dir / "shared");
        ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
        fs::create_directory(dir / "private");
        ASSERT_EQ(::chmod((dir / "private").c_str(), 0700), 0);
        WriteWholeFile(dir / "private" / "canary", "root only\n");
        for (const Entry& e : c.entries) {
            if (e.to == nullptr) {
                WriteWholeFile(dir / e.name, "[A]\nB=1\n");
            } else {
                fs::create_symlink(e.to[0] == '@' ? dir.string() + (e.to + 1) : e.to, dir / e.name);
            }
            if (e.theirs) {
                ASSERT_EQ(::lchown((dir / e.name).c_str(), kOther, kOther), 0);
            }
        }
        std::map<std::string, std::string> before;
        for (const auto& f : fs::recursive_directory_iterator(dir)) {
            if (fs::is_regular_file(f.symlink_status()))
                before[f.path().lexically_relative(dir)] = ReadWholeFile(f.path());
        }

        IniFile ini(dir / "KX5.INI");
        ini.WriteInteger("A", "B", 2);
        std::string refusal;
        try {
            ini.UpdateFile();
        } catch (const IniFileError& e) {
            refusal = e.what();
        }
        if (c.written != nullptr) {
            EXPECT_EQ(refusal, "");
            EXPECT_EQ(ReadWholeFile(dir / c.written), ini.Text());
            EXPECT_NE(ini.Text().find("[A]\nB=2\n"), std::string::npos) << ini.Text();
        } else {
            std::string reason = c.reason;
            for (size_t at = reason.find('@'); at != std::string::npos; at = reason.find('@', at + 1))
                reason.replace(at, 1, dir.string());
            EXPECT_NE(refusal.find(reason), std::string::npos) << refusal;
            EXPECT_NE(refusal.find((dir / "KX5.INI").string()), std::string::npos) << refusal;
        }
        // Nothing else was written or made, and every link stays.
        std::set<std::string> expected = {"KX5.INI", "shared", "private", "private/canary"};
        for (const Entry& e : c.entries) expected.insert(e.name);
        if (c.written != nullptr) expected.insert(c.written);
        std::set<std::string> found;
        for (auto f = fs::recursive_directory_iterator(dir); f != fs::recursive_directory_iterator(); ++f) {
            const std::string name = f->path().lexically_relative(dir);
            found.insert(name);
            if (fs::is_regular_file(f->symlink_status()) && (c.written == nullptr || name != c.written)) {
                EXPECT_EQ(ReadWholeFile(f->path()), before[name]) << name << " is unchanged";
            }
        }
        EXPECT_EQ(found, expected) << "no temporary file is left, and no file is made";
        for (const Entry& e : c.entries) {
            if (e.to != nullptr) {
                EXPECT_TRUE(fs::is_symlink(dir / e.name)) << e.name << " is a link still";
            }
        }
    }
}

// Another user flips the name that root's settings file links to, in a
// folder that every user can write in, between absent and a link of theirs
// to a root-only file, as fast as they can, while root saves again and again.
// No save may write or make the root-only file, whichever state it meets or
// however the two interleave: the link used to be followed by the save itself,
// past the kernel's protection, and a racing link won some of the starts
// even with that protection on.
TEST(IniFileDisk, AnotherUsersRacingLinkNeverGetsARootFileWritten)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be another user";
    constexpr uid_t kOther = 65534;
    const fs::path dir = tavrel::test::CaseDir();
    ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);  // the other user passes through
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path secret = dir / "private";
    fs::create_directory(secret);
    ASSERT_EQ(::chmod(secret.c_str(), 0700), 0);
    WriteWholeFile(secret / "canary", "root only\n");
    fs::create_symlink(shared / "x", dir / "KX5.INI");

    tavrel::test::LinkFlipper racer(kOther, shared / "x", {secret / "canary", secret / "new"});
    ASSERT_TRUE(racer.Started());
    ASSERT_TRUE(tavrel::test::WaitUntil([&] { return racer.Flips() > 0; }, std::chrono::seconds(60)))
        << "the other user's flips start";
    // Many saves, over many of the other user's flips, however the machine
    // shares its time between the two.
    const long firstFlip = racer.Flips();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int written = 0;
    for (int save = 0; save < 2000 || (racer.Flips() - firstFlip < 2000 && std::chrono::steady_clock::now() < deadline);
         ++save) {
        IniFile ini(dir / "KX5.INI");
        ini.WriteInteger("A", "B", save);
        try {
            ini.UpdateFile();
            ++written;
        } catch (const IniFileError&) {
        }
    }
    const long raced = racer.Flips() - firstFlip;
    racer.Stop();

    EXPECT_GE(raced, 2000) << "the other user's flips during the saves";
    EXPECT_EQ(written, 0) << "a save went through to a file";
    EXPECT_EQ(ReadWholeFile(secret / "canary"), "root only\n");
    std::set<std::string> made;
    for (const auto& e : fs::directory_iterator(secret)) made.insert(e.path().filename());
    EXPECT_EQ(made, std::set<std::string>{"canary"}) << "no file was made in the root-only folder";
    for (const auto& e : fs::directory_iterator(shared)) {
        EXPECT_TRUE(e.is_symlink()) << e.path() << " was made by the save";
    }
}

// The file's own write bits decide, also for root, whom access() lets write
// anything.
TEST(IniFileDisk, AWriteProtectedFileIsNotReplaced)
{
    const fs::path p = tavrel::test::CaseDir() / "KX5.INI";
    WriteWholeFile(p, "[A]\nB=1\n");
    ::chmod(p.c_str(), 0444);
    IniFile ini(p);
    EXPECT_EQ(ini.ReadInteger("A", "B", 0), 1);
    ini.WriteInteger("A", "B", 2);
    try {
        ini.UpdateFile();
        ADD_FAILURE() << "a read-only file was replaced";
    } catch (const IniFileError& e) {
        EXPECT_EQ(e.Code(), std::errc::permission_denied) << e.what();
        EXPECT_NE(std::string(e.what()).find("write-protected"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadWholeFile(p), "[A]\nB=1\n");
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

// A file that is there but cannot be read holds settings that a save would
// lose: it reads as empty, the refusal is said with the file and the reason,
// and it is never replaced. Only a missing file is a new one.
TEST(IniFileDisk, AFileThatCannotBeReadIsSaidAndNeverReplaced)
{
    struct Case {
        const char* what;
        const char* reason;
        void (*make)(const fs::path&);
    };
    const Case cases[] = {
        {"no read permission", "Permission denied",
         [](const fs::path& p) {
             WriteWholeFile(p, "[A]\nB=1\n");
             ::chmod(p.c_str(), 0200);  // writable, so only the failed read can keep it
         }},
        {"an I/O error", "Input/output error",
         [](const fs::path& p) { fs::create_symlink("/proc/self/mem", p); }},  // a read at 0 fails with EIO
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = tavrel::test::CaseDir() / c.what;
        fs::create_directories(dir);
        const fs::path p = dir / "KX5.INI";
        c.make(p);
        TAVREL_RUN_BOUND_BY_PERMISSIONS([&] {
            testing::internal::CaptureStderr();
            IniFile ini(p);
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(ini.Text(), "");
            EXPECT_EQ(ini.ReadInteger("A", "B", 7), 7);
            EXPECT_NE(said.find(p.string()), std::string::npos) << said;
            EXPECT_NE(said.find(c.reason), std::string::npos) << said;
            EXPECT_NE(said.find("will not be replaced"), std::string::npos) << said;
            ini.WriteInteger("A", "B", 2);
            EXPECT_THROW(ini.UpdateFile(), IniFileError);
        });
        ::chmod(p.c_str(), 0600);
        if (fs::is_symlink(p)) {
            EXPECT_EQ(fs::read_symlink(p), "/proc/self/mem");
        } else {
            EXPECT_EQ(ReadWholeFile(p), "[A]\nB=1\n");
        }
        EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{"KX5.INI"}));
    }
}

const std::string kOldFile = "; hand comment\r\n[Comm]\r\nPortInt1=3\r\n[Mine]\r\nX=y\r\n";

IniFile ChangedCopy(const fs::path& p)
{
    IniFile ini(p);
    EXPECT_EQ(ini.ReadInteger("Comm", "PortInt1", 0), 3);
    ini.WriteInteger("Comm", "PortInt1", 4);
    for (int i = 0; i < 200; ++i) ini.WriteString("Bulk", "Key" + std::to_string(i), std::string(40, 'v'));
    return ini;
}

TEST(IniFileDisk, AFolderThatCannotBeWrittenLeavesTheOldFile)
{
    const fs::path dir = tavrel::test::CaseDir() / "settings";
    fs::create_directory(dir);
    const fs::path p = dir / "KX5.INI";
    WriteWholeFile(p, kOldFile);
    IniFile ini = ChangedCopy(p);
    {
        tavrel::test::UnwritableFolder lock(dir);
        if (!lock.Works()) GTEST_SKIP() << "this file system cannot make a folder unwritable for this user";
        try {
            ini.UpdateFile();
            ADD_FAILURE() << "the write into an unwritable folder reported success";
        } catch (const IniFileError& e) {
            EXPECT_EQ(e.Path(), p);
            EXPECT_NE(std::string(e.what()).find("KX5.INI"), std::string::npos) << e.what();
            EXPECT_TRUE(e.Code() == std::errc::permission_denied || e.Code() == std::errc::operation_not_permitted)
                << e.Code().message();
        }
    }
    EXPECT_EQ(ReadWholeFile(p), kOldFile);
    EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{"KX5.INI"}));
}

TEST(IniFileDisk, AWriteThatRunsOutOfSpaceLeavesTheOldFile)
{
    // A file size limit makes the write fail part-way, as a full disk would;
    // it holds for root too.
    const fs::path dir = tavrel::test::CaseDir() / "settings";
    fs::create_directory(dir);
    const fs::path p = dir / "KX5.INI";
    WriteWholeFile(p, kOldFile);
    IniFile ini = ChangedCopy(p);
    ASSERT_GT(ini.Text().size(), 4096u);

    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 1024;
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::error_code code;
    bool threw = false;
    try {
        ini.UpdateFile();
    } catch (const IniFileError& e) {
        threw = true;
        code = e.Code();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(threw);
    EXPECT_EQ(code, std::errc::file_too_large) << code.message();
    EXPECT_EQ(ReadWholeFile(p), kOldFile);
    EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{"KX5.INI"}));
}

TEST(IniFileDisk, AFolderThatIsAFileIsReported)
{
    const fs::path plain = tavrel::test::CaseDir() / "plain";
    WriteWholeFile(plain, "not a folder");
    IniFile ini(plain / "KX5.INI");
    ini.WriteInteger("A", "B", 1);
    try {
        ini.UpdateFile();
        ADD_FAILURE() << "the write reported success";
    } catch (const IniFileError& e) {
        EXPECT_EQ(e.Code(), std::errc::not_a_directory) << e.Code().message();
    }
    EXPECT_EQ(ReadWholeFile(plain), "not a folder");
}

}  // namespace
