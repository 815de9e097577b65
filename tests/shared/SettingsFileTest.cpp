/*
 * Checks how shared variables are saved to, loaded from and compared with an ini settings file.
 * The in-process tests register variables through a TShareVarPoly, then work through Manager() or
 * a TShareManager, on an IniFile object or on a named file. The manager is one object for the
 * whole process and saved texts are compared in full, so a variable left over from another case
 * would show up as an extra entry. Tables hold the pairs of value and text. The last part runs a
 * helper program twice, so that the file is all that passes from writer to reader.
 */
#include "tests/support/Files.h"
#include "tests/support/DecimalCommaLocale.h"
#include "platform/IniFile.h"
#include "platform/fake/ManualExecutor.h"
#include "shared/ShareManBase.h"
#include "shared/ShareManager.h"
#include "shared/ShareVarPoly.h"
#include "tests/shared/SettingsTripTable.h"
#include "tests/support/TestDirs.h"
#include "tests/support/UnwritableFolder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <locale>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tavrel;
using platform::IniFile;
using platform::IniFileError;
using test::GetElement;
using test::SetElement;

namespace {

using tavrel::test::ReadWholeFile;
using tavrel::test::WriteWholeFile;

// Takes the text through a real file, so it is parsed as a settings file would be. A second call
// in the same test case overwrites that file.
IniFile FromText(const std::string& text)
{
    const fs::path p = test::CaseDir() / "from-text.ini";
    WriteWholeFile(p, text);
    return IniFile(p);
}

TShareManBase& Manager() { return *TShareManBase::GetShareManBase(); }

using tavrel::test::DecimalCommaLocale;

// ---------------------------------------------------------------------------
// Value forms through the variables, both ways.

struct SaveCase {
    const char* type;
    // Number of elements, which is also the end of the key: three Ints named V are stored as
    // VInt3. Only element 0 receives the value.
    int count;
    double value;
    const char* line;  // the entry of variable "V" in section "S"
};

// Numbers are written with up to 15 significant digits. A float is widened to double first, so
// 0.05f shows its rounding error as 0.0500000007450581, while the double 0.05 stays 0.05. FLT_MAX
// is rounded up slightly in its text, but that text must still load as FLT_MAX.
const SaveCase kSaves[] = {
    {"Bool", 1, 1, "VBoo1=1"},
    {"Bool", 1, 0, "VBoo1=0"},
    {"Int", 1, -42, "VInt1=-42"},
    {"Int", 1, INT32_MAX, "VInt1=2147483647"},
    {"Int", 1, INT32_MIN, "VInt1=-2147483648"},
    {"Int", 3, 5, "VInt3=5"},
    {"Float", 1, static_cast<double>(0.05f), "VFlo1=0.0500000007450581"},
    {"Float", 1, 1.0, "VFlo1=1"},
    {"Float", 1, -0x1.8p+1, "VFlo1=-3"},
    {"Float", 1, static_cast<double>(1e20f), "VFlo1=1.00000002004088e+20"},
    {"Float", 2, static_cast<double>(FLT_MAX), "VFlo2=3.40282346638529e+38"},
    {"Double", 1, 0.05, "VDou1=0.05"},
    {"Double", 1, 1.0 / 3.0, "VDou1=0.333333333333333"},
    {"Double", 1, 1e-7, "VDou1=1e-07"},
    {"Double", 1, 123456789012345678.0, "VDou1=1.23456789012346e+17"},
};

struct LoadCase {
    const char* type;
    const char* text;  // nullptr: no entry at all
    // Value before the load. Where text is refused, loaded equals start, and a start such as 3 or
    // 4 tells a kept value from one reset to zero.
    double start;
    double loaded;
};

// Hexadecimal covers all 32 bits, so $FFFFFFFF loads as -1, whereas decimal 2147483648 is one
// above INT32_MAX and is refused. The row with a null type ends the table.
const LoadCase kLoads[] = {
    {"Bool", "1", 0, 1},
    {"Bool", "0", 1, 0},
    {"Bool", "5", 0, 1},
    {"Bool", "$0", 1, 0},
    {"Bool", "yes", 1, 1},  // no number: keeps its value
    {"Bool", "yes", 0, 0},
    {"Int", "-17", 0, -17},
    {"Int", "0x10", 0, 16},
    {"Int", "0X1F", 0, 31},
    {"Int", "$ff", 0, 255},
    {"Int", "$FFFFFFFF", 0, -1},
    {"Int", "0x", 3, 3},
    {"Int", "abc", 3, 3},
    {"Int", "2147483648", 3, 3},
    {"Int", "", 3, 3},
    {"Int", nullptr, 3, 3},
    {"Float", "0.0500000007450581", 0, static_cast<double>(0.05f)},
    {"Float", "2.5", 0, 2.5},
    {"Float", "-1e-3", 0, static_cast<double>(-1e-3f)},
    {"Float", "3.40282346638529e+38", 0, static_cast<double>(FLT_MAX)},
    {"Float", "1e39", 4, 4},  // beyond float: keeps its value
    {"Float", "1,5", 4, 4},
    {"Float", "", 4, 4},
    {"Float", "nan", 4, 4},
    {"Double", "0.1", 0, 0.1},
    {"Double", "1e39", 0, 1e39},
    {"Double", "-2.5E-3", 0, -2.5e-3},
    {"Double", "1,5", 4, 4},
    {"Double", "inf", 4, 4},
    {nullptr, nullptr, 0, 0},
};

void CheckValueFormsThroughVariables()
{
    for (const SaveCase& c : kSaves) {
        SCOPED_TRACE(c.line);
        // The variable lives for one pass of the loop only. The comparison with the full text
        // below needs it to be the single saveable variable the manager knows.
        TShareVarPoly poly;
        TShareVarBase* v = poly.AddItem("S", "V", c.type, c.count, nullptr, nullptr, true);
        ASSERT_NE(v, nullptr);
        SetElement(v, 0, c.value);
        IniFile ini;
        Manager().SaveIni(&ini);
        EXPECT_EQ(ini.Text(), "[S]\n" + std::string(c.line) + "\n");
        // Loading what was saved brings the same value back and finds no
        // difference; a double keeps its 15 digits.
        SetElement(v, 0, 0);
        Manager().LoadIni(&ini);
        // A double is expected as its own text reads back: 1/3 returns as 0.333333333333333, not
        // as the exact start value. A float needs no such step, because 15 digits are more than
        // enough to identify it.
        const double expected = std::string(c.type) == "Double"
                                    ? *IniFile::ParseFloat(IniFile::FloatText(c.value))
                                    : c.value;
        EXPECT_EQ(GetElement(v, 0), expected);
        EXPECT_EQ(Manager().TestIni(&ini), 0);
    }
    for (const LoadCase* c = kLoads; c->type != nullptr; ++c) {
        SCOPED_TRACE(std::string(c->type) + " " + (c->text != nullptr ? c->text : "(missing)"));
        TShareVarPoly poly;
        TShareVarBase* v = poly.AddItem("S", "V", c->type, 1, nullptr, nullptr, true);
        ASSERT_NE(v, nullptr);
        SetElement(v, 0, c->start);
        IniFile ini;
        // An empty text still makes an entry, so "" and a missing entry are separate cases.
        if (c->text != nullptr) ini.WriteString("S", v->SettingKey(), c->text);
        Manager().LoadIni(&ini);
        EXPECT_EQ(GetElement(v, 0), c->loaded);
    }
}

TEST(SettingsValues, FormsBothWays) { CheckValueFormsThroughVariables(); }

TEST(SettingsValues, FormsBothWaysUnderADecimalCommaLocale)
{
    DecimalCommaLocale locale;
    if (!locale.ok) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/install-deps makes it)";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    // Proves that the locale really changes number formatting in this process; otherwise the check
    // below would pass without testing anything.
    ASSERT_STREQ(buf, "1,5");
    CheckValueFormsThroughVariables();
}

// ---------------------------------------------------------------------------
// The manager's operations by file name.

struct Fixture : ::testing::Test {
    fs::path file = test::CaseDir() / "KX5.INI";
    // Must stand before the pointers below, whose initialisers call AddItem on it in order of
    // declaration.
    TShareVarPoly poly;
    TShareVarBase* port = poly.AddItem("Comm", "Port", "Int", 1, nullptr, nullptr, true);
    TShareVarBase* level = poly.AddItem("Sense", "FixedThreshold", "Float", 1, nullptr, nullptr, true);
    TShareVarBase* enabled = poly.AddItem("Output", "DC_Enabled", "Bool", 1, nullptr, nullptr, true);
    // The one variable that is not saveable: the tests expect it to be left out of save, load and
    // compare, but to appear in SaveAll.
    TShareVarBase* live = poly.AddItem("Test", "X", "Int", 1, nullptr, nullptr, false);
    TShareManager face;

    // These values match kSaved, so a save straight after SetUp must produce exactly that text.
    void SetUp() override
    {
        port->SetValueInt(3);
        level->SetValueFloat(0.05f);
        enabled->SetValueBool(true);
        live->SetValueInt(9);
        face.SetFileName(file.string());
    }
};

// Sections come in the order in which the variables were added, with a blank line between them.
// [Test] is absent because its variable is not saveable.
const char* const kSaved =
    "[Comm]\n"
    "PortInt1=3\n"
    "\n"
    "[Sense]\n"
    "FixedThresholdFlo1=0.0500000007450581\n"
    "\n"
    "[Output]\n"
    "DC_EnabledBoo1=1\n";

using SettingsFile = Fixture;

TEST_F(SettingsFile, MissingFileLoadsEveryValueAsItIsCountsEveryVariableAndSaveCreatesIt)
{
    ASSERT_FALSE(fs::exists(file));
    face.LoadIni();
    EXPECT_EQ(port->ValueInt(), 3);
    EXPECT_EQ(level->ValueFloat(), 0.05f);
    EXPECT_TRUE(enabled->ValueBool());
    EXPECT_EQ(live->ValueInt(), 9);
    EXPECT_FALSE(fs::exists(file));

    // A missing file counts each of the three saveable variables as different, whatever its value.
    EXPECT_EQ(face.TestIni(), 3);
    face.SaveIni();
    EXPECT_EQ(ReadWholeFile(file), kSaved);
    EXPECT_EQ(face.TestIni(), 0);

    // A second save changes nothing on disk.
    face.SaveIni();
    EXPECT_EQ(ReadWholeFile(file), kSaved);
}

TEST(SettingsAnnounce, ALoadWritesEverySaveableVariableWithASignal)
{
    // Before activation a signalled write stays pending until the first poll,
    // which writes it out and announces it.
    TShareVarPoly poly;
    TShareVarBase* a = poly.AddItem("S", "A", "Int", 1, nullptr, nullptr, true);
    TShareVarBase* b = poly.AddItem("S", "B", "Double", 1, nullptr, nullptr, true);
    TShareVarBase* c = poly.AddItem("S", "C", "Bool", 1, nullptr, nullptr, false);
    // Adding a variable must not leave a write pending, or the checks after the load would prove
    // nothing.
    for (TShareVarBase* v : {a, b, c}) ASSERT_FALSE(v->GetPendingWrite());
    // With no entries to read, both saveable variables keep their values, and the load must still
    // signal them.
    IniFile empty;
    Manager().LoadIni(&empty);
    EXPECT_TRUE(a->GetPendingWrite());
    EXPECT_TRUE(b->GetPendingWrite());
    EXPECT_FALSE(c->GetPendingWrite());
    EXPECT_EQ(a->ValueInt(), 0);
}

TEST(SettingsAnnounce, ALoadWhileActiveAnnouncesEachSaveableVariableOnce)
{
    platform::ManualExecutor exec;
    TShareVarPoly poly;
    int polls = 0;
    int changes[3] = {0, 0, 0};
    TShareVarBase* vars[3] = {
        poly.AddItem("S", "A", "Int", 1, [&](TObject*) { ++changes[0]; }, [&](TObject*) { ++polls; }, true),
        poly.AddItem("S", "B", "Float", 1, [&](TObject*) { ++changes[1]; }, nullptr, true),
        poly.AddItem("S", "C", "Bool", 1, [&](TObject*) { ++changes[2]; }, nullptr, false),
    };
    TShareManager face(&exec);
    face.SetFileName((test::CaseDir() / "missing.ini").string());
    face.SetMaster(true);
    face.SetActive(true);
    // The first poll gets the announcements of activation out of the way; the counters are then
    // cleared so that only those caused by the load are counted.
    ASSERT_TRUE(exec.PumpUntil([&] { return polls >= 1; }, 10s));
    for (int& c : changes) c = 0;

    vars[0]->SetValueIntX(4);  // a silent write: not announced, but kept
    face.LoadIni();
    const bool delivered = exec.PumpUntil([&] { return changes[0] >= 1 && changes[1] >= 1; }, 10s);
    // One more full poll gives a second, unwanted announcement the chance to arrive before the
    // counts are checked.
    const int pollsThen = polls;
    exec.PumpUntil([&] { return polls >= pollsThen + 1; }, 10s);  // nothing more comes
    // Stops polling before the ASSERT that may leave the function, since the callbacks hold
    // references to its local variables.
    face.SetActive(false);
    ASSERT_TRUE(delivered);
    EXPECT_EQ(changes[0], 1);
    EXPECT_EQ(changes[1], 1);
    EXPECT_EQ(changes[2], 0);
    EXPECT_EQ(vars[0]->ValueInt(), 4);
}

TEST_F(SettingsFile, LoadTakesTheFileValuesAndTestCountsDifferences)
{
    // The lower-case section and key must still match [Comm] and PortInt1, and 0x10 loads as 16.
    // The [Test] entry belongs to the variable that is not saveable and must have no effect.
    WriteWholeFile(file, "[comm]\nportint1=0x10\n[Sense]\nFixedThresholdFlo1=2.5\n[Test]\nXInt1=1\n");
    EXPECT_EQ(face.TestIni(), 3);  // Port and Level differ, DC_Enabled is missing
    face.LoadIni();
    EXPECT_EQ(port->ValueInt(), 16);
    EXPECT_EQ(level->ValueFloat(), 2.5f);
    EXPECT_TRUE(enabled->ValueBool());
    EXPECT_EQ(live->ValueInt(), 9);  // not saveable: never loaded
    EXPECT_EQ(face.TestIni(), 1);    // only the missing key is left
    // A missing key counts as one difference whatever the value, so changing the variable leaves
    // the count at 1.
    enabled->SetValueBool(false);
    EXPECT_EQ(face.TestIni(), 1);
}

TEST_F(SettingsFile, SectionsAndKeysThatNoVariableWritesStayInPlace)
{
    // Only PortInt1 may change, from 1 to 3. PortInt2 differs in its element count and so is
    // another key. The comment line, the unknown key and [Hand] keep their places, and the new
    // section [Output] goes to the end.
    const std::string before =
        "; written by hand\n"
        "[Comm]\n"
        "Unknown=1\n"
        "PortInt1=1\n"
        "PortInt2=7\n"
        "\n"
        "[Hand]\n"
        "Mine=keep\n"
        "\n"
        "[Sense]\n"
        "FixedThresholdFlo1=0.0500000007450581\n";
    WriteWholeFile(file, before);
    face.SaveIni();
    EXPECT_EQ(ReadWholeFile(file),
              "; written by hand\n"
              "[Comm]\n"
              "Unknown=1\n"
              "PortInt1=3\n"
              "PortInt2=7\n"
              "\n"
              "[Hand]\n"
              "Mine=keep\n"
              "\n"
              "[Sense]\n"
              "FixedThresholdFlo1=0.0500000007450581\n"
              "\n"
              "[Output]\n"
              "DC_EnabledBoo1=1\n");
}

TEST(SettingsKeys, AThreeElementIntStoresItsFirstElementOnly)
{
    TShareVarPoly poly;
    TShareVarBase* v = poly.AddItem("Calib", "Points", "Int", 3, nullptr, nullptr, true);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->SettingKey(), "PointsInt3");
    // The elements become 7, 8 and 9; only the 7 is saved.
    for (int i = 0; i < 3; ++i) v->SetValueIntA(i, 7 + i);
    IniFile ini;
    Manager().SaveIni(&ini);
    EXPECT_EQ(ini.Text(), "[Calib]\nPointsInt3=7\n");

    // PointsInt1 must be ignored, as the count is part of the key. Loading 70 replaces element 0
    // and leaves 8 and 9 alone, and the comparison also looks at element 0 only, so it finds no
    // difference.
    IniFile other = FromText("[Calib]\nPointsInt1=1\nPointsInt3=70\n");
    Manager().LoadIni(&other);
    EXPECT_EQ(v->GetValueIntA(0), 70);
    EXPECT_EQ(v->GetValueIntA(1), 8);
    EXPECT_EQ(v->GetValueIntA(2), 9);
    EXPECT_EQ(Manager().TestIni(&other), 0);
}

TEST_F(SettingsFile, AWriteThatFailsReachesTheCallerAndKeepsTheOldFile)
{
    const fs::path dir = test::CaseDir() / "settings";
    fs::create_directory(dir);
    file = dir / "KX5.INI";
    face.SetFileName(file.string());
    // CRLF line ends and a comment line make a rewrite of the file visible in the byte comparison
    // below, even one with equal values.
    const std::string old = "[Comm]\r\nPortInt1=1\r\n; mine\r\n";
    WriteWholeFile(file, old);
    {
        // The lock has its own scope, so it is gone before the folder is listed and the test case
        // ends.
        test::UnwritableFolder lock(dir);
        // Some users, such as root, can write in spite of the folder's permissions; the save would
        // then succeed and the test would have nothing to show.
        if (!lock.Works()) GTEST_SKIP() << "this file system cannot make a folder unwritable for this user";
        EXPECT_THROW(face.SaveIni(), IniFileError);
        EXPECT_THROW(Manager().SaveIni(), IniFileError);
        EXPECT_THROW(face.SaveAll((dir / "ALL.INI").string()), IniFileError);
        // Reading is not writing.
        EXPECT_EQ(face.TestIni(), 3);
        EXPECT_NO_THROW(face.LoadIni());
    }
    EXPECT_EQ(ReadWholeFile(file), old);
    // The load inside the locked folder did take effect: the file holds 1, while SetUp had set 3.
    EXPECT_EQ(port->ValueInt(), 1);
    // A failed save must leave neither a temporary file nor a partly written ALL.INI behind.
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(dir)) entries.push_back(e.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"KX5.INI"});
}

TEST_F(SettingsFile, AFolderThatIsAFileIsReportedToo)
{
    // A regular file stands where the folder should be, so no file can be created below it,
    // whatever the user's rights.
    const fs::path plain = test::CaseDir() / "plain";
    WriteWholeFile(plain, "x");
    face.SetFileName((plain / "KX5.INI").string());
    EXPECT_THROW(face.SaveIni(), IniFileError);
    EXPECT_THROW(face.SaveAll((plain / "ALL.INI").string()), IniFileError);
    EXPECT_EQ(ReadWholeFile(plain), "x");
}

TEST_F(SettingsFile, WithoutAFileNameNothingIsTouched)
{
    const fs::path here = fs::current_path();
    const fs::path empty = test::CaseDir() / "empty";
    fs::create_directory(empty);
    // Working in an empty folder shows a stray write: a file created under a relative name would
    // turn up here.
    fs::current_path(empty);
    face.SetFileName("");
    face.LoadIni();
    EXPECT_EQ(port->ValueInt(), 3);
    face.SaveIni();
    // Without a file name nothing is compared, so the result is 0 and not the 3 that a missing
    // file gives.
    EXPECT_EQ(face.TestIni(), 0);
    face.SaveAll("");
    EXPECT_TRUE(fs::is_empty(empty));
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    fs::current_path(here);
}

TEST_F(SettingsFile, NotSaveableIsSkippedButDumped)
{
    const fs::path dump = test::CaseDir() / "ALL.INI";
    face.SaveAll(dump.string());
    // The dump holds the saveable entries as a normal save writes them, then the variable that is
    // not saveable. It goes to its own file and must not create the settings file.
    EXPECT_EQ(ReadWholeFile(dump), std::string(kSaved) + "\n[Test]\nXInt1=9\n");
    EXPECT_FALSE(fs::exists(file));

    IniFile ini;
    // The entry differs from the variable (1 against 9) to show that save leaves it alone, load
    // does not take it and compare does not count it.
    ini.WriteInteger("Test", "XInt1", 1);
    face.SaveIni(&ini);
    face.LoadIni(&ini);
    EXPECT_EQ(live->ValueInt(), 9);
    EXPECT_EQ(ini.ReadInteger("Test", "XInt1", 0), 1);
    EXPECT_EQ(face.TestIni(&ini), 0);
    live->SetValueInt(2);
    EXPECT_EQ(face.TestIni(&ini), 0);
}

TEST(SettingsKeys, TwoCreatorsOfOneVariableCountTwiceAndShareOneEntry)
{
    TShareVarPoly a;
    TShareVarPoly b;
    TShareVarBase* va = a.AddItem("Edge", "Gain", "Float", 1, nullptr, nullptr, true);
    TShareVarBase* vb = b.AddItem("Edge", "Gain", "Float", 1, nullptr, nullptr, true);
    IniFile ini;
    // The count is per variable object, not per entry: both miss the same key, so the result is 2.
    EXPECT_EQ(Manager().TestIni(&ini), 2);
    // Both get the same value, so the one saved entry does not depend on which of them is written
    // last.
    va->SetValueFloat(1.5f);
    vb->SetValueFloat(1.5f);
    Manager().SaveIni(&ini);
    EXPECT_EQ(ini.Text(), "[Edge]\nGainFlo1=1.5\n");
    ini.WriteFloat("Edge", "GainFlo1", 2.0);
    Manager().LoadIni(&ini);
    EXPECT_EQ(va->ValueFloat(), 2.0f);
    EXPECT_EQ(vb->ValueFloat(), 2.0f);
    EXPECT_EQ(Manager().TestIni(&ini), 0);
}

TEST(SettingsKeys, OneVariableThatCannotBeSavedStopsNoOther)
{
    TShareVarPoly poly;
    // An equals sign ends the key in an ini line, so this name could not be read back. AddItem
    // must still accept it; the save leaves it out and goes on to the next variable.
    TShareVarBase* bad = poly.AddItem("Sec", "A=B", "Int", 1, nullptr, nullptr, true);
    TShareVarBase* good = poly.AddItem("Sec", "Good", "Int", 1, nullptr, nullptr, true);
    ASSERT_NE(bad, nullptr);
    good->SetValueInt(4);
    IniFile ini;
    Manager().SaveIni(&ini);
    Manager().SaveAll(&ini);
    EXPECT_EQ(ini.Text(), "[Sec]\nGoodInt1=4\n");
    EXPECT_EQ(Manager().TestIni(&ini), 1);  // the bad one has no entry
}

TEST(SettingsKeys, NullFileObjectsAreIgnored)
{
    TShareVarPoly poly;
    TShareVarBase* v = poly.AddItem("Sec", "V", "Int", 1, nullptr, nullptr, true);
    v->SetValueInt(5);
    TShareManager face;
    face.LoadIni(nullptr);
    face.SaveIni(nullptr);
    // SaveAll also takes a file name; the cast picks the overload for a file object.
    face.SaveAll(static_cast<TMemIniFile*>(nullptr));
    EXPECT_EQ(face.TestIni(nullptr), 0);
    EXPECT_EQ(v->ValueInt(), 5);
}

// ---------------------------------------------------------------------------
// The dirty test.

struct DirtyCase {
    const char* type;
    double value;
    const char* text;  // nullptr: no entry
    // Expected result for the single variable: 1 if it differs from the entry, otherwise 0.
    int differs;
};

// For floating-point values the rows place the tolerance between 0.005 and 0.01: against 1.0,
// 0.995 is equal and 0.99 is not. Int must match exactly, though 0x5 equals 5, and a Bool of 1
// equals 7 because any non-zero number loads as true. Text that is no number counts as a
// difference. The exception is "nan" against a NaN, which must count as equal although a NaN never
// compares equal to itself.
const DirtyCase kDirty[] = {
    {"Float", 1.0, "1.004", 0},
    {"Float", 1.0, "1.01", 1},
    {"Float", 1.0, "0.995", 0},
    {"Float", 1.0, "0.99", 1},
    {"Float", 1.0, nullptr, 1},
    {"Float", 1.0, "", 1},
    {"Float", 1.0, "abc", 1},
    {"Double", 1.0, "1.004", 0},
    {"Double", 1.0, "1.01", 1},
    {"Double", 1.0, nullptr, 1},
    {"Double", 1.0, "1,0", 1},
    {"Int", 5, "5", 0},
    {"Int", 5, "0x5", 0},
    {"Int", 5, "6", 1},
    {"Int", 5, "x", 1},
    {"Int", INT32_MAX, "2147483647", 0},  // its default must not overflow
    {"Int", INT32_MAX, "2147483646", 1},
    {"Int", INT32_MAX, nullptr, 1},
    {"Int", INT32_MIN, "-2147483648", 0},
    {"Int", INT32_MIN, nullptr, 1},
    {"Bool", 1, "1", 0},
    {"Bool", 1, "7", 0},
    {"Bool", 1, "0", 1},
    {"Bool", 0, "0", 0},
    {"Bool", 0, nullptr, 1},
    {"Bool", 0, "no", 1},
    // A value whose text is only the float form of itself is no difference,
    // however large; a missing key always is.
    {"Float", static_cast<double>(1e20f), "1.00000002004088e+20", 0},
    {"Float", static_cast<double>(FLT_MAX), "3.40282346638529e+38", 0},
    {"Float", static_cast<double>(1e20f), nullptr, 1},
    {"Float", static_cast<double>(3e15f), "3000000000000000", 0},  // hand-written, loads as the same float
    {"Double", 123456789012345678.0, "1.23456789012346e+17", 0},
    {"Double", 123456789012345678.0, "123456789012345678", 0},
    {"Double", 123456789012345678.0, "1.23456789012345e+17", 1},
    {"Double", 1e300, "1e+300", 0},
    {"Double", 1e300, nullptr, 1},
    {"Double", DBL_MAX, "1.79769313486232e+308", 0},
    {"Double", NAN, "nan", 0},
    {"Double", NAN, "1", 1},
    {"Float", NAN, "nan", 0},
};

TEST(SettingsDirty, DifferencesAreCountedAndTextFormsAreNot)
{
    for (const DirtyCase& c : kDirty) {
        SCOPED_TRACE(std::string(c.type) + " " + IniFile::FloatText(c.value) + " vs " +
                     (c.text != nullptr ? c.text : "(missing)"));
        TShareVarPoly poly;
        TShareVarBase* v = poly.AddItem("S", "V", c.type, 1, nullptr, nullptr, true);
        SetElement(v, 0, c.value);
        IniFile ini;
        if (c.text != nullptr) ini.WriteString("S", v->SettingKey(), c.text);
        // With one variable registered, its own result and the manager's total must agree.
        EXPECT_EQ(v->TestIni(&ini), c.differs);
        EXPECT_EQ(Manager().TestIni(&ini), c.differs);
    }
}

TEST(SettingsDirty, WhatWasJustSavedIsNeverADifference)
{
    // Includes values that lose digits when saved. DBL_MAX is the hardest: 15 digits round it up
    // to 1.79769313486232e+308, which is beyond the range of a double, and it must still not count
    // as different.
    const double values[] = {0.0, -0.0, 0.05, 1.0 / 3.0, 1e-300, -2.5e17, 1e20, 3.0e38, 1e300, DBL_MAX, -DBL_MAX};
    for (const char* type : {"Float", "Double"}) {
        for (double value : values) {
            SCOPED_TRACE(std::string(type) + " " + IniFile::FloatText(value));
            // 1e300 and DBL_MAX with either sign do not fit in a float, so they are tried as
            // Double only.
            if (std::string(type) == "Float" && std::fabs(value) > FLT_MAX) continue;
            TShareVarPoly poly;
            TShareVarBase* v = poly.AddItem("S", "V", type, 1, nullptr, nullptr, true);
            SetElement(v, 0, value);
            IniFile ini;
            Manager().SaveIni(&ini);
            EXPECT_EQ(Manager().TestIni(&ini), 0);
            // Loading may change a double to its 15-digit form, so the comparison is repeated with
            // the loaded value.
            Manager().LoadIni(&ini);
            EXPECT_EQ(Manager().TestIni(&ini), 0);
        }
    }
}

// ---------------------------------------------------------------------------
// Two processes: one writes the settings file, the other reads it.

struct Run {
    // Stays -1 if the helper could not be started or did not exit normally.
    int status = -1;
    std::string out;
};

// The command goes through a shell, so each argument is put in single quotes and must not contain
// one itself. The output is read to its end before pclose; otherwise a helper with much to print
// could block on a full pipe.
Run RunHelper(const std::vector<std::string>& args)
{
    const fs::path helper = test::HelperDir() / "settings_trip_helper";
    std::string command = helper.string();
    for (const std::string& a : args) command += " '" + a + "'";
    Run run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

void CheckRoundTrip(const std::string& writerLocale)
{
    const fs::path file = test::CaseDir() / "KX5.INI";
    std::vector<std::string> writeArgs = {"write", file.string()};
    if (!writerLocale.empty()) writeArgs.push_back(writerLocale);
    const Run written = RunHelper(writeArgs);
    // The helper exits with 77 when the locale is missing. The skip leaves this function only, so
    // callers must do nothing after it.
    if (written.status == 77) GTEST_SKIP() << "locale " << writerLocale << " is not installed";
    ASSERT_EQ(written.status, 0);

    const std::string text = ReadWholeFile(file);
    // Each piece ends in a newline, so a value with extra digits does not match. The last one also
    // checks the blank line before the section.
    for (const char* line : {"OnBoo1=1\n", "OffBoo1=0\n", "MaxInt1=2147483647\n", "MinInt1=-2147483648\n",
                             "ThreeInt3=7\n", "TenthFlo1=0.100000001490116\n", "BigFlo1=3.40282346638529e+38\n",
                             "TwoFlo2=1.5\n", "ThirdDou1=0.333333333333333\n", "\n[Other]\nFlagBoo1=1\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " not in\n" << text;
    }
    EXPECT_EQ(text.find("Live"), std::string::npos) << text;
    // Under a decimal-comma locale, a number formatted by the C library would bring a comma into
    // the file.
    EXPECT_EQ(text.find(','), std::string::npos) << text;

    const Run read = RunHelper({"read", file.string()});
    ASSERT_EQ(read.status, 0);
    std::istringstream lines(read.out);
    std::string line;
    int seen = 0;
    // The helper adds its variables from this same table and prints them in that order, so lines
    // and elements can be matched one to one.
    for (const test::TripVar& t : test::kTripVars) {
        for (int i = 0; i < t.count; ++i) {
            ASSERT_TRUE(std::getline(lines, line));
            const std::string head = std::string(t.section) + "/" + t.name + "/" + std::to_string(i) + "=";
            ASSERT_EQ(line.substr(0, head.size()), head);
            // The helper prints hexadecimal floats, which strtod reads back without rounding, so
            // an exact comparison is possible.
            const double got = std::strtod(line.c_str() + head.size(), nullptr);
            // Only element 0 of a saveable variable comes from the file. Everything else must
            // still hold the value the reader set before loading.
            double expected = t.reader;
            if (t.saveable && i == 0) {
                expected = std::string(t.type) == "Double" ? *IniFile::ParseFloat(IniFile::FloatText(t.written))
                                                           : t.written;
            }
            SCOPED_TRACE(line);
            EXPECT_EQ(got, expected);
            // -0.0 == 0.0 is true, so a lost sign would pass the comparison above.
            EXPECT_EQ(std::signbit(got), std::signbit(expected));
            if (std::string(t.type) == "Double" && t.saveable && i == 0) {
                // Rounding to 15 significant digits changes a value by at most 5e-15 of its size,
                // which leaves a factor of two to this limit.
                EXPECT_LE(std::fabs(got - t.written), std::fabs(t.written) * 1e-14);
            }
            ++seen;
        }
    }
    // After the last element the reader compares its variables with the file it has just loaded
    // and must find no difference.
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "TestIni=0");
    // Guards against a table so short that the loops above would check next to nothing.
    EXPECT_GT(seen, 15);
}

TEST(SettingsProcesses, EverySaveableVariableRoundTrips) { CheckRoundTrip(""); }

// The expected lines are the same as without a locale, and the reader runs without one, so the
// file must not depend on where it was written.
TEST(SettingsProcesses, AWriterUnderADecimalCommaLocaleWritesTheSameFile) { CheckRoundTrip("de_DE.UTF-8"); }

}  // namespace
