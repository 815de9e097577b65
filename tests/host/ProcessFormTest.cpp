#include "contract/Editions.h"
#include "platform/IniFile.h"
#include "platform/fake/FakeDeviceInterfaces.h"
#include "platform/fake/FakePointerDisplay.h"
#include "platform/fake/FakeProcessPriority.h"
#include "platform/fake/FakeSerialPort.h"
#include "platform/fake/FixedScreenSize.h"
#include "platform/fake/ManualExecutor.h"
#include "platform/fake/ManualTickClock.h"
#include "platform/fake/RecordingMouseInput.h"
#include "tests/host/FormFixture.h"
#include "tests/processing/ShareTestSupport.h"
#include "tests/support/BoundByPermissions.h"
#include "tests/support/Files.h"
#include "tests/support/TestDirs.h"
#include "tests/support/UnwritableFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include <fstream>
#include <sys/stat.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace tavrel;
using tavrel::test::FormFixture;
using tavrel::test::ReadWholeFile;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A settings file holding text, in a folder made for it, with the given mode.
void WriteSettingsFile(const fs::path& file, const std::string& text, mode_t mode)
{
    fs::create_directories(file.parent_path());
    test::WriteWholeFile(file, text);
    ::chmod(file.c_str(), mode);
}

TEST_F(FormFixture, TheProgramNameChoosesTheEditionAndItsFiles)
{
    struct Case {
        const char* program;
        int row;
        const char* settings;
        const char* dump;
        const char* title;
    };
    const Case cases[] = {
        {"Tavrel_Driver", 3, "Tavrel.INI", "", "Tavrel_Driver"},
        {"tavrel_driver", 3, "Tavrel.INI", "", "Tavrel_Driver"},
        {"Qoralin_Driver", 2, "Qovex.INI", "", "Qoralin_Driver"},
        {"RB3770_Driver", 1, "RB3770.INI", "", "RB3770_Driver"},
        {"KX5_Driver", 0, "KX5.INI", "KX5.ALL", "KX5_Driver"},
        {"SomeOtherName", 0, "KX5.INI", "KX5.ALL", "KX5_Driver"},
    };
    for (const auto& c : cases) {
        Make(c.program);
        EXPECT_EQ(form_->EditionRow(), c.row) << c.program;
        EXPECT_EQ(form_->ProgramFolder(), folder_.string() + "/") << c.program;
        EXPECT_EQ(form_->ProgramFileName(), c.program);
        EXPECT_EQ(form_->SettingsFile(), (folder_ / c.settings).string()) << c.program;
        EXPECT_EQ(form_->AllSettingsFile(), *c.dump ? (folder_ / c.dump).string() : std::string()) << c.program;
        EXPECT_EQ(window_.title, c.title);
        ASSERT_FALSE(window_.captions.empty());
        EXPECT_EQ(window_.captions.back(), c.title);
    }
}

TEST_F(FormFixture, ThePointerIsShownAtStartAndItsCountRestoredAtExit)
{
    struct Case {
        int count;
        bool shapeSet;
        int64_t steps;
        bool moved;
    };
    // Counts far from 0 cost no more than near ones: a few changes, not one
    // per step (INT_MIN took hours that way).
    const Case cases[] = {{-1, true, 1, true},
                          {0, true, 0, false},
                          {2, true, -2, true},
                          {0, false, 0, false},
                          {-200000, true, 200000, true},
                          {INT_MIN, true, -int64_t {INT_MIN}, true},
                          // A raise is held at INT_MAX: a count read by a raise
                          // and a lowering came back one short there.
                          {INT_MAX - 1, true, -int64_t {INT_MAX - 1}, true},
                          {INT_MAX, true, -int64_t {INT_MAX}, true}};
    for (const auto& c : cases) {
        pointer_ = platform::FakePointerDisplay(c.count, c.shapeSet);
        mouse_.Clear();
        Make();
        EXPECT_EQ(form_->CursorSteps(), c.steps) << "count " << c.count;
        EXPECT_EQ(pointer_.Count(), 0) << "count " << c.count;
        EXPECT_LE(pointer_.Calls(), 3) << "count " << c.count;
        EXPECT_TRUE(pointer_.ShapeSet());
        EXPECT_EQ(pointer_.ArrowSets(), c.shapeSet ? 0 : 1);
        const std::vector<platform::RecordingMouseInput::Event> move = {
            {platform::MouseInput::kMove | platform::MouseInput::kAbsolute, 32000, 32000}};
        EXPECT_EQ(mouse_.Events(), c.moved ? move : std::vector<platform::RecordingMouseInput::Event>{})
            << "count " << c.count;
        EXPECT_EQ(mouse_.Events().empty() ? 0u : mouse_.Events()[0].flags, c.moved ? 0x8001u : 0u);
        panelPoly_.reset();
        form_.reset();
        EXPECT_EQ(pointer_.Count(), c.count) << "restored at exit";
        EXPECT_LE(pointer_.Calls(), 4) << "count " << c.count;
    }
}

// A count that cannot be changed (its file cannot be written) is tried once
// and left: the start goes on, nothing is moved, and nothing is given back
// at exit that was never taken.
TEST_F(FormFixture, APointerCountThatCannotBeChangedIsLeftAfterOneTry)
{
    pointer_ = platform::FakePointerDisplay(-200000);
    pointer_.SetFailing(true);
    ::testing::internal::CaptureStderr();
    Make();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(form_->CursorSteps(), 0);
    EXPECT_LE(pointer_.Calls(), 3);
    EXPECT_TRUE(mouse_.Events().empty());
    EXPECT_NE(said.find("pointer display count is -200000 and could not be changed"), std::string::npos) << said;
    pointer_.SetFailing(false);
    panelPoly_.reset();
    form_.reset();
    EXPECT_EQ(pointer_.Count(), -200000);
}

TEST_F(FormFixture, TheFirstHeartBeatComesOnTheTenthTick)
{
    Make();
    Start();
    EXPECT_TRUE(form_->Started());
    EXPECT_FALSE(window_.visible) << "the window hides at the first tick";
    EXPECT_TRUE(form_->ShareManager.GetActive());
    EXPECT_TRUE(form_->ShareManager.GetMaster());
    for (int tick = 2; tick <= 9; ++tick) {
        Tick();
        EXPECT_EQ(Panel("HeartBeat").ValueInt(), 0) << "tick " << tick;
        EXPECT_EQ(form_->TickCounter(), tick);
    }
    Tick();
    EXPECT_EQ(Panel("HeartBeat").ValueInt(), 1);
    EXPECT_EQ(form_->ElapsedMs(), 1000u);
    EXPECT_EQ(form_->TickCounter(), 0);
    for (int tick = 11; tick <= 20; ++tick) Tick();
    EXPECT_EQ(Panel("HeartBeat").ValueInt(), 2);
    EXPECT_EQ(form_->ElapsedMs(), 2000u);
}

TEST_F(FormFixture, NotesMuteTheFusionAndCountInTheCaption)
{
    Make();
    EXPECT_EQ(form_->MuteCount(), 100);
    form_->Note("Comms");
    EXPECT_EQ(window_.captions.back(), "Comms 1");
    form_->Note("AutoResetLoss");
    EXPECT_EQ(window_.captions.back(), "AutoResetLoss 2");
    EXPECT_EQ(form_->NoteCount(), 2);
    EXPECT_EQ(form_->MuteCount(), 100);
}

TEST_F(FormFixture, TheFirstStartWritesEverySettingAndBothIdentitySections)
{
    ASSERT_FALSE(fs::exists(Settings()));
    Make();
    Start();
    ASSERT_TRUE(fs::exists(Settings()));
    platform::IniFile ini(Settings());
    EXPECT_EQ(ini.ReadString("Status", "ReqPriorityLevelInt1", "missing"), "0");
    EXPECT_FALSE(ini.ValueExists("Status", "SaveInt1")) << "only saveable variables";

    const std::vector<std::string> generalKeys = {"Product",  "Version",  "Copyright", "Company",   "Address1",
                                                  "Address2", "Address3", "Address4",  "Telephone", "Patents_US"};
    const std::vector<int> generalCells = {8, 9, 10, 11, 12, 13, 14, 15, 17, 21};
    const std::vector<std::string> productKeys = {"Product",  "Version",  "Company",  "Address1",
                                                  "Address2", "Address3", "Address4", "Telephone"};
    const std::vector<int> productCells = {8, 9, 11, 12, 13, 14, 15, 17};
    EXPECT_EQ(ini.ReadSection("General"), generalKeys);
    EXPECT_EQ(ini.ReadSection("Product"), productKeys);
    for (size_t i = 0; i < generalKeys.size(); ++i)
        EXPECT_EQ(ini.ReadString("General", generalKeys[i], "?"), EditionText(0, generalCells[i])) << generalKeys[i];
    for (size_t i = 0; i < productKeys.size(); ++i)
        EXPECT_EQ(ini.ReadString("Product", productKeys[i], "?"), EditionText(3, productCells[i])) << productKeys[i];

    EXPECT_NE(form_->SettingsSnapshot(), nullptr);
    EXPECT_FALSE(form_->ShareManager.GetDirty());
    EXPECT_FALSE(fs::exists(folder_ / "KX5.ALL")) << "the shipped edition writes no dump file";
    for (int tick = 2; tick <= 10; ++tick) Tick();
    Poll();
    EXPECT_EQ(Panel("HeartBeat").ValueInt(), 1);
    EXPECT_FALSE(Panel("Dirty").ValueBool());
}

// Values that no setting can take are replaced by what the driver had, as
// before; the user is told once, in one line, which keys of which section
// were refused, what was used in their place, and whether the file now
// holds those or still the refused texts: the start's save writes over
// them, a write-protected file keeps them, and so does a load command until
// the next save. Good values go unnamed.
TEST_F(FormFixture, RefusedSettingsAreNamedInOneLineWithWhatWasUsedAndWhatTheFileHolds)
{
    const std::string refusedText =
        "[Sense]\nFixedThresholdFlo1=NaN\nMinThresholdFlo1=inf\nTouchRatioFlo1=1e308\n"
        "PressRatioFlo1=0.3\n[Comm]\nReqBaudInt1=0xZZ\nCycleSizeInt1=4294967296\n"
        "ReqMuxSizeInt1=16\n[Output]\nEnabledBoo1=yes\n";
    // The one line that names refused values in what the driver said.
    const auto refusalLines = [](const std::string& err) {
        std::vector<std::string> lines;
        std::istringstream in(err);
        for (std::string line; std::getline(in, line);)
            if (line.find("cannot be used") != std::string::npos) lines.push_back(line);
        return lines;
    };
    enum class When { Start, LoadCommand };
    struct Case {
        const char* what;
        When when;
        mode_t mode;
        const char* fate;          // said in the line
        const char* fixedInFile;   // FixedThresholdFlo1 in the file afterwards
    };
    const Case cases[] = {
        {"read at the start and saved", When::Start, 0600,
         "the current ones kept, which the file now holds in their place: ", "290"},
        {"read at the start from a write-protected file", When::Start, 0444,
         "the current ones kept; the file could not be saved and still holds these: ", "NaN"},
        {"read by a load command", When::LoadCommand, 0600,
         "the current ones kept; the file still holds these until the next save: ", "NaN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSettingsFile(Settings(), c.when == When::Start ? refusedText : "", c.mode);
        TAVREL_RUN_BOUND_BY_PERMISSIONS([&] {
            Make();
            testing::internal::CaptureStderr();
            Start();
            std::string err = testing::internal::GetCapturedStderr();
            if (c.when == When::LoadCommand) {
                EXPECT_TRUE(refusalLines(err).empty()) << err;
                test::WriteWholeFile(Settings(), refusedText);
                testing::internal::CaptureStderr();
                Panel("Load").SetValueInt(1);
                Poll();
                err = testing::internal::GetCapturedStderr();
            }
            const std::vector<std::string> lines = refusalLines(err);
            ASSERT_EQ(lines.size(), 1u) << err;
            const std::string& line = lines[0];
            EXPECT_NE(line.find(Settings().string() + ": values that cannot be used, " + c.fate), std::string::npos)
                << line;
            for (const char* refused :
                 {"[Sense] FixedThresholdFlo1=NaN (used 290)", "[Sense] MinThresholdFlo1=inf (used 5)",
                  "[Sense] TouchRatioFlo1=1e308 (used 0.200000002980232)", "[Comm] ReqBaudInt1=0xZZ (used 3)",
                  "[Comm] CycleSizeInt1=4294967296 (used 8)", "[Output] EnabledBoo1=yes (used 0)"})
                EXPECT_NE(line.find(refused), std::string::npos) << refused << " in " << line;
            for (const char* good : {"PressRatio", "ReqMuxSize"}) EXPECT_EQ(line.find(good), std::string::npos) << line;
            {
                platform::IniFile ini(Settings());
                EXPECT_EQ(ini.ReadString("Sense", "FixedThresholdFlo1", "?"), c.fixedInFile);
                EXPECT_EQ(ini.ReadString("Comm", "ReqMuxSizeInt1", "?"), "16");
            }

            // The next save, where it can write, holds the values used, and
            // nothing is named again.
            testing::internal::CaptureStderr();
            Panel("Save").SetValueInt(1);
            Poll();
            err = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(refusalLines(err).empty()) << err;
            if (c.mode == 0600) {
                platform::IniFile ini(Settings());
                EXPECT_EQ(ini.ReadString("Sense", "FixedThresholdFlo1", "?"), "290");
                EXPECT_EQ(ini.ReadString("Comm", "CycleSizeInt1", "?"), "8");
            }
            panelPoly_.reset();
            form_.reset();
        });
        ::chmod(Settings().c_str(), 0600);
        fs::remove_all(folder_);
    }
}

TEST_F(FormFixture, TheMakersEditionWritesADumpOfEveryVariable)
{
    Make("KX5_Driver");
    Start();
    platform::IniFile dump(folder_ / "KX5.ALL");
    EXPECT_TRUE(dump.ValueExists("Test", "XFlo1"));
    EXPECT_TRUE(dump.ValueExists("Status", "HeartBeatInt1"));
    platform::IniFile ini(folder_ / "KX5.INI");
    EXPECT_EQ(ini.ReadString("Product", "Product", "?"), "Pointwell");
}

TEST_F(FormFixture, ASaveRestoresTheIdentitySectionsAndKeepsEveryOtherKey)
{
    Make();
    Start();
    {
        platform::IniFile ini(Settings());
        ini.WriteString("Product", "Version", "edited by hand");
        ini.WriteString("Product", "Extra", "1");
        ini.WriteString("General", "Extra", "1");
        ini.WriteString("Status", "Extra", "2");
        ini.WriteString("Comm", "Unknown", "kept");
        ini.UpdateFile();
    }
    form_->SaveSettings();
    platform::IniFile ini(Settings());
    EXPECT_EQ(ini.ReadString("Product", "Version", "?"), "Tavrel v1.00");
    EXPECT_FALSE(ini.ValueExists("Product", "Extra"));
    EXPECT_FALSE(ini.ValueExists("General", "Extra"));
    EXPECT_EQ(ini.ReadString("Status", "Extra", "?"), "2");
    EXPECT_EQ(ini.ReadString("Comm", "Unknown", "?"), "kept");
}

// The search finding the sensor sets the port in use, which is saveable (the
// next search starts there) but no change of the user's: the settings stay
// clean, a user's change still counts, and its save takes the port along.
TEST_F(FormFixture, ThePortThatTheSearchFindsIsNoChangeOfTheSettings)
{
    Make();
    Start();
    ASSERT_EQ(platform::IniFile(Settings()).ReadString("Comm", "PortInt1", "?"), "0");
    form_->KX5_CommsAXY.SetPortA(ctComm3);
    Poll();
    form_->TestDirty();
    EXPECT_FALSE(form_->ShareManager.GetDirty());
    EXPECT_EQ(platform::IniFile(Settings()).ReadString("Comm", "PortInt1", "?"), "0") << "the file is left alone";

    Panel("ReqPriorityLevel").SetValueInt(1);
    Poll();
    form_->TestDirty();
    EXPECT_TRUE(form_->ShareManager.GetDirty());
    Panel("Save").SetValueInt(1);
    Poll();
    EXPECT_FALSE(form_->ShareManager.GetDirty());
    EXPECT_EQ(platform::IniFile(Settings()).ReadString("Comm", "PortInt1", "?"), "3");
    EXPECT_EQ(platform::IniFile(Settings()).ReadString("Status", "ReqPriorityLevelInt1", "?"), "1");

    // Found elsewhere after the save: still clean.
    form_->KX5_CommsAXY.SetPortA(ctComm5);
    Poll();
    form_->TestDirty();
    EXPECT_FALSE(form_->ShareManager.GetDirty());
}

TEST_F(FormFixture, SaveAndLoadCommandsClearTheDirtyFlag)
{
    Make();
    Start();
    Panel("ReqPriorityLevel").SetValueInt(1);
    Poll();
    form_->TestDirty();
    EXPECT_TRUE(form_->ShareManager.GetDirty());

    Panel("Save").SetValueInt(1);
    Poll();
    EXPECT_EQ(Panel("Save").ValueInt(), 0);
    EXPECT_FALSE(form_->ShareManager.GetDirty());
    EXPECT_EQ(platform::IniFile(Settings()).ReadString("Status", "ReqPriorityLevelInt1", "?"), "1");

    Panel("ReqPriorityLevel").SetValueInt(0);
    Poll();
    form_->TestDirty();
    EXPECT_TRUE(form_->ShareManager.GetDirty());
    Panel("Load").SetValueInt(1);
    Poll();
    EXPECT_EQ(Panel("Load").ValueInt(), 0);
    EXPECT_EQ(Panel("ReqPriorityLevel").ValueInt(), 1) << "the file's value is back";
    EXPECT_FALSE(form_->ShareManager.GetDirty());
}

TEST_F(FormFixture, AFailedSaveIsReportedKeepsTheFileAndLaterCommandsAreObeyed)
{
    Make();
    Start();
    const std::string before = ReadWholeFile(Settings());
    Panel("ReqPriorityLevel").SetValueInt(1);
    Poll();
    {
        test::UnwritableFolder readOnly(folder_);
        if (!readOnly.Works()) GTEST_SKIP() << "cannot make a folder read-only here";
        testing::internal::CaptureStderr();
        Panel("Save").SetValueInt(1);
        Poll();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("saving the settings failed"), std::string::npos) << err;
        EXPECT_NE(err.find("Tavrel.INI"), std::string::npos) << "names the file: " << err;
        EXPECT_EQ(Panel("Save").ValueInt(), 0);
        EXPECT_EQ(ReadWholeFile(Settings()), before) << "the old file stays as it was";

        // Still obeying: a load works from the read-only folder.
        Panel("Load").SetValueInt(1);
        Poll();
        EXPECT_EQ(Panel("ReqPriorityLevel").ValueInt(), 0);
    }
    Panel("ReqPriorityLevel").SetValueInt(1);
    Panel("Save").SetValueInt(1);
    Poll();
    EXPECT_EQ(platform::IniFile(Settings()).ReadString("Status", "ReqPriorityLevelInt1", "?"), "1");
}

// A settings file that the driver may not replace or could not read keeps
// every setting: the driver runs on its defaults, and a save leaves the file
// as it was and the settings marked changed, which the panel reports as a
// save that failed.
TEST_F(FormFixture, ASettingsFileThatIsReadOnlyOrUnreadableIsKeptAndItsSaveFails)
{
    const std::string mine = "[Status]\r\nReqPriorityLevelInt1=1\r\n; the user's own\r\n";
    struct Case {
        const char* what;
        mode_t mode;
        const char* said;
        int priority;  // ReqPriorityLevel after the start
    };
    const Case cases[] = {
        {"read-only", 0444, ": the file is write-protected", 1},
        {"unreadable", 0200, " cannot be read (Permission denied)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSettingsFile(Settings(), mine, c.mode);
        TAVREL_RUN_BOUND_BY_PERMISSIONS([&] {
            Make();
            testing::internal::CaptureStderr();
            Start();
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_NE(err.find("saving the settings failed"), std::string::npos) << err;
            EXPECT_NE(err.find(Settings().string() + c.said), std::string::npos) << err;
            EXPECT_EQ(Panel("ReqPriorityLevel").ValueInt(), c.priority);
            Panel("ReqPriorityLevel").SetValueInt(2);
            Poll();
            form_->TestDirty();
            EXPECT_TRUE(form_->ShareManager.GetDirty());

            testing::internal::CaptureStderr();
            Panel("Save").SetValueInt(1);
            Poll();
            err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(Panel("Save").ValueInt(), 0) << "taken";
            EXPECT_NE(err.find("saving the settings failed"), std::string::npos) << err;
            form_->TestDirty();
            EXPECT_TRUE(form_->ShareManager.GetDirty()) << "the panel sees the save fail";
            panelPoly_.reset();
            form_.reset();
        });
        ::chmod(Settings().c_str(), 0600);
        EXPECT_EQ(ReadWholeFile(Settings()), mine);
        fs::remove_all(folder_);
    }
}

TEST_F(FormFixture, AFailureOnTheFirstTickDoesNotSkipTheRestOfStartUp)
{
    Make("KX5_Driver");
    {
        test::UnwritableFolder readOnly(folder_);
        if (!readOnly.Works()) GTEST_SKIP() << "cannot make a folder read-only here";
        testing::internal::CaptureStderr();
        Start();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("saving the settings failed"), std::string::npos) << err;
        EXPECT_NE(err.find("writing the dump file failed"), std::string::npos) << err;
    }
    EXPECT_TRUE(form_->Started());
    EXPECT_TRUE(form_->ShareManager.GetActive());
    EXPECT_FALSE(window_.visible);
    for (int tick = 2; tick <= 10; ++tick) Tick();
    EXPECT_EQ(Panel("HeartBeat").ValueInt(), 1);
}

// A group that cannot be joined on the first tick (here a folder in the way of
// its block) is tried again once a second until it works; the lasting cause is
// said once, not at every attempt.
TEST_F(FormFixture, AGroupThatCannotBeJoinedAtTheFirstTickIsTriedEachSecond)
{
    Make();
    const auto blocker = test::RuntimeDir() / "MemGrp";
    std::filesystem::create_directories(blocker);
    testing::internal::CaptureStderr();
    Start();
    for (int tick = 2; tick <= 11; ++tick) Tick();
    EXPECT_TRUE(form_->Started());
    EXPECT_FALSE(form_->ShareManager.GetActive());
    std::filesystem::remove(blocker);
    for (int tick = 12; tick <= 20; ++tick) Tick();
    EXPECT_FALSE(form_->ShareManager.GetActive()) << "the next attempt comes a second after the last";
    Tick();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(form_->ShareManager.GetActive());
    EXPECT_TRUE(form_->ShareManager.GetMaster());
    size_t failures = 0;
    for (size_t at = err.find("not joined"); at != std::string::npos; at = err.find("not joined", at + 1)) ++failures;
    EXPECT_EQ(failures, 1u) << "the first tick's attempt only, not the one a second later: " << err;
    EXPECT_NE(err.find("joined the sharing group"), std::string::npos) << err;
}

// The runtime directory removed and made again in a form that the rule
// refuses (open to others), twice: the group cannot be made again there, and
// the driver says so after trying, not that it was made again; once the
// directory is mended it joins. Each line comes once, though the checks go
// on every second and the cause comes back, until ten minutes later, when
// the same fault is news again.
TEST_F(FormFixture, AGroupThatCannotBeMadeAgainIsSaidSoOnce)
{
    Make();
    Start();
    for (int tick = 2; tick <= 11; ++tick) Tick();
    ASSERT_TRUE(form_->ShareManager.GetActive());
    const fs::path dir = test::RuntimeDir();
    testing::internal::CaptureStderr();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The same fault much later is told again: a removal then is news.
        if (round == 2) clock_.Advance(10 * 60 * 1000);
        ASSERT_TRUE(test::RemoveFolderInUse(dir));
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
        for (int tick = 0; tick < 30; ++tick) Tick();
        EXPECT_FALSE(form_->ShareManager.GetActive());
        ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
        for (int tick = 0; tick < 20; ++tick) Tick();
        EXPECT_TRUE(form_->ShareManager.GetActive());
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("they are made again"), 0u) << err;
    EXPECT_EQ(count("objects were removed (with the runtime directory?) and cannot be made again now"), 2u) << err;
    EXPECT_EQ(count("is open to other users (mode 755; its group and other users must have no access to it); not joined"), 1u) << err;
    EXPECT_EQ(count("driver: joined the sharing group"), 2u) << err;
}

TEST_F(FormFixture, TerminateShutsDownAndEndsTheApplication)
{
    Make();
    Start();
    Panel("Terminate").SetValueInt(1);
    Poll();
    EXPECT_EQ(window_.terminates, 1);
    EXPECT_FALSE(form_->ShareManager.GetActive());
}

// The sensor link on the form: the edition switches the search on, the
// settings loads close it for their time, a shutdown lowers its first request.
TEST_F(FormFixture, TheLinkFollowsTheEditionTheSettingsAndTheShutdown)
{
    Make();
    EXPECT_TRUE(form_->KX5_CommsAXY.GetAutoDetect()) << "every edition searches";
    TShareVarPoly panel;
    TShareVarBase* autoDetect = panel.AddItem("Comm", "AutoDetect", "Bool", 1, nullptr, nullptr, true);
    TShareVarBase* reqPort = panel.AddItem("Comm", "ReqPort", "Int", 1, nullptr, nullptr, true);
    TShareVarBase* reqOpen = panel.AddItem("Comm", "ReqOpen", "Bool", 1, nullptr, nullptr, true);
    Start();
    EXPECT_TRUE(autoDetect->ValueBool());
    EXPECT_TRUE(form_->KX5_CommsAXY.GetReqOpen2()) << "raised again after the load";
    EXPECT_GE(form_->NoteCount(), 2) << "the load's two notices";
    EXPECT_EQ(window_.captions.back(), "Comms " + std::to_string(form_->NoteCount()));

    // A manual link on COM2, as a settings file could ask for it.
    autoDetect->SetValueBool(false);
    reqPort->SetValueInt(ctComm2);
    reqOpen->SetValueBool(true);
    Poll();
    ASSERT_NE(serial_, nullptr);
    EXPECT_EQ(serial_->opens, 1);
    EXPECT_EQ(serial_->lastPort, 2);
    form_->SaveSettings();

    // A Load command closes the link while it loads and opens it after.
    Panel("Load").SetValueInt(1);
    Poll();
    EXPECT_EQ(serial_->closes, 1);
    EXPECT_EQ(serial_->opens, 2);
    EXPECT_TRUE(serial_->IsOpen());

    form_->ShutDown();
    EXPECT_FALSE(form_->KX5_CommsAXY.GetReqOpen1());
    EXPECT_FALSE(serial_->IsOpen());
}

TEST_F(FormFixture, AnAutomaticResetLossReopensTheLinkTwoSecondsLater)
{
    Make();
    Start();
    form_->KX5_CommsAXY.SetAutoDetect(false);
    form_->KX5_CommsAXY.SetPortA(ctComm4);
    form_->KX5_CommsAXY.SetReqOpen1(true);
    ASSERT_TRUE(serial_->IsOpen());
    const int notes = form_->NoteCount();

    form_->KX5_AutoResetXYLossReset(nullptr);
    EXPECT_FALSE(serial_->IsOpen());
    EXPECT_EQ(form_->NoteCount(), notes + 3) << "the loss, the port's close and the request";
    EXPECT_EQ(window_.captions.back(), "Comms " + std::to_string(notes + 3));
    for (int poll = 0; poll < 20; ++poll) {
        clock_.Advance(100);
        form_->KX5_CommsAXY.DoPoll(nullptr);
    }
    EXPECT_TRUE(serial_->IsOpen());
}

}  // namespace

namespace {

using MouseEv = platform::RecordingMouseInput::Event;
constexpr uint32_t kLeftDown = platform::MouseInput::kLeftDown;
constexpr uint32_t kLeftUp = platform::MouseInput::kLeftUp;

// The mouse output on the form: a press reaches the system's pointer through
// the platform's mouse input once the settings are loaded, the calibration
// is in force and the output is switched on.
class FormOutput : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        Make();
        Start();
        enabled_ = test::FindVar("Output", "Enabled");
        ASSERT_NE(enabled_, nullptr);
        enabled_->SetValueBool(true);
        Poll();
        mouse_.Clear();
    }
    void Press() { form_->KX5_EdgeStretchXYOutput(form_.get(), 0.5f, 0.25f, 500.0f, 20.0f, 40.0f); }
    bool LeftHeld() const
    {
        int held = 0;
        for (const MouseEv& e : mouse_.Events()) {
            if (e.flags & kLeftDown) ++held;
            if (e.flags & kLeftUp) --held;
        }
        return held > 0;
    }
    TShareVarBase* enabled_ = nullptr;
};

TEST_F(FormOutput, APressMovesAndHoldsTheSystemPointer)
{
    EXPECT_EQ(form_->KX5_OutputXY.GetPressType(), mpt_SelectMoveRelease);
    EXPECT_EQ(form_->KX5_OutputXY.GetWinVersion(), wvt_98);
    Press();
    EXPECT_EQ(mouse_.Events(), (std::vector<MouseEv>{{0x8001, 32767, 16383}, {kLeftDown, 0, 0}}));
}

TEST_F(FormOutput, ASettingsLoadReleasesAHeldButton)
{
    Press();
    ASSERT_TRUE(LeftHeld());
    Panel("Load").SetValueInt(1);
    Poll();
    EXPECT_FALSE(LeftHeld()) << "the load gate closed and released the button";
    EXPECT_TRUE(form_->KX5_OutputXY.GetEnabled2()) << "and opened again after the load";
}

TEST_F(FormOutput, ARunningCalibrationClosesTheOutput)
{
    Press();
    form_->KX5_CalibrateXY.DoStartCalibration(nullptr);
    Press();
    EXPECT_FALSE(LeftHeld());
    EXPECT_FALSE(form_->KX5_OutputXY.GetEnabled4());
    const size_t before = mouse_.Events().size();
    Press();
    EXPECT_EQ(mouse_.Events().size(), before) << "nothing while the calibration runs";
}

TEST_F(FormOutput, NoButtonStaysPressedWhenTheDriverGoes)
{
    Press();
    ASSERT_TRUE(LeftHeld());
    panelPoly_.reset();
    form_.reset();
    EXPECT_FALSE(LeftHeld());
}

TEST_F(FormFixture, BeforeTheFirstLoadTheOutputIsClosed)
{
    Make();
    EXPECT_FALSE(form_->KX5_OutputXY.GetEnabled1());
    form_->KX5_EdgeStretchXYOutput(form_.get(), 0.5f, 0.5f, 500.0f, 20.0f, 40.0f);
    EXPECT_FALSE(form_->KX5_OutputXY.GetEnabled4()) << "not calibrated before the settings load";
}

// The sensitivity in the settings file is in force from the load, before any
// poll runs the change handlers, and also while the group cannot be joined
// yet (no poll runs them then): the levels of the next packet come from it,
// and a cancelled change returns to it rather than to the shipped settings.
TEST_F(FormFixture, TheSavedSensitivityIsInForceFromTheLoad)
{
    for (const bool groupBlocked : {false, true}) {
        SCOPED_TRACE(groupBlocked ? "the group cannot be joined yet" : "the group joined");
        std::filesystem::remove(Settings());
        {
            platform::IniFile ini(Settings());
            ini.WriteFloat("Sense", "FixedThresholdFlo1", 200.0);
            ini.WriteFloat("Sense", "TouchRatioFlo1", 0.25);
            ini.WriteFloat("Sense", "PressRatioFlo1", 0.5);
            ini.WriteFloat("Sense", "MinThresholdFlo1", 7.0);
            ini.WriteBool("Sense", "AdvancedBoo1", true);
            ini.UpdateFile();
        }
        const auto blocker = test::RuntimeDir() / "MemGrp";
        if (groupBlocked) std::filesystem::create_directories(blocker);
        Make();
        testing::internal::CaptureStderr();
        Tick();  // joins (or not), loads and saves; no poll yet
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(form_->ShareManager.GetActive(), !groupBlocked);

        TKX5_AutoThreshold& sense = form_->KX5_AutoThresholdXY;
        auto expectTheFiles = [&](const char* when) {
            SCOPED_TRACE(when);
            EXPECT_EQ(sense.GetFixedThreshold(), 200.0f);
            EXPECT_EQ(sense.GetTouchRatio(), 0.25f);
            EXPECT_EQ(sense.GetPressRatio(), 0.5f);
            EXPECT_EQ(sense.GetMinThreshold(), 7.0f);
            EXPECT_TRUE(sense.GetAdvanced());
            sense.Input(nullptr, 0.0f, 0.0f, 0.0f);
            EXPECT_EQ(sense.GetTouchThreshold(), 50.0f) << "200 x 0.25";
            EXPECT_EQ(sense.GetPressThreshold(), 100.0f) << "200 x 0.5";
        };
        expectTheFiles("after the load");
        const TKX5_AutoThreshold::StoredSet& stored = sense.GetStoredSet();
        EXPECT_EQ(stored.FixedThreshold, 200.0f);
        EXPECT_EQ(stored.TouchRatio, 0.25f);
        EXPECT_EQ(stored.PressRatio, 0.5f);
        EXPECT_EQ(stored.MinThreshold, 7.0f);
        EXPECT_TRUE(stored.Advanced);
        sense.DoLocInCancel(nullptr);
        expectTheFiles("after a cancel");
        form_.reset();
        panelPoly_.reset();
        std::filesystem::remove(blocker);
    }
}

}  // namespace
