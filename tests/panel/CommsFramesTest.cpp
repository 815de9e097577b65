// The connection frames' logic: the status text, the detail panels, the glass
// selector and the priority buttons, against the driver's side of their
// variables in the same process.

#include "contract/CommCatalogue.h"
#include "contract/StatusCatalogue.h"
#include "panel/frames/comms/KXG5_CommsA.h"
#include "panel/frames/comms/KXG5_CommsB.h"
#include "tests/panel/FakeControls.h"
#include "tests/panel/FrameFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace tavrel {
namespace {

using Lines = std::vector<std::string>;
using Writes = std::vector<std::string>;

class FakeCommsAView : public TKXGF5_CommsAView {
public:
    void SetStatusLines(const Lines& l) override { lines = l; }
    void SetStatusColor(uint32_t c) override { color = c; }
    void SetFrameEnabled(bool) override {}
    Lines lines;
    uint32_t color = 0;
};

// Works in both directions: it records what the frame shows and hands out fake controls whose
// change handlers lead back into the frame once Bind has run.
class FakeCommsBView : public TKXGF5_CommsBView {
public:
    void SetSerialPanelVisible(bool v) override { serialVisible = v; }
    void SetUsbPanelVisible(bool v) override { usbVisible = v; }
    void SetValueLabel(TKXGF5_CommsBLabel l, const std::string& t) override { labels[static_cast<size_t>(l)] = t; }
    void SetGroupVisible(TKXGF5_CommsBGroup g, bool v) override
    {
        groups[static_cast<size_t>(g)] = v;
        // Logs the order of calls, which the groups array cannot show: group 2 shown and then
        // hidden leaves "2+", "2-".
        groupCalls.push_back(std::to_string(g) + (v ? "+" : "-"));
    }
    TKXGF5_CheckBox& SerialAdvanced() override { return serialAdvanced; }
    TKXGF5_CheckBox& UsbAdvanced() override { return usbAdvanced; }
    TKXGF5_RadioGroup& SerialPriority() override { return serialPriority; }
    TKXGF5_RadioGroup& UsbPriority() override { return usbPriority; }
    TKXGF5_RadioGroup& Glass() override { return glass; }
    void SetFrameEnabled(bool) override {}

    // Makes SetChecked or SetItemIndex on a fake control reach the frame's click method. The
    // handlers hold a reference to the frame, so it must live as long as the controls are used.
    void Bind(TKXGF5_CommsB& frame)
    {
        serialAdvanced.OnChange = [&frame] { frame.SerialAdvancedCheckBoxClick(); };
        usbAdvanced.OnChange = [&frame] { frame.USBAdvancedCheckBoxClick(); };
        serialPriority.OnChange = [&frame] { frame.SerialDriverPriorityLevelRadioButton0Click(); };
        usbPriority.OnChange = [&frame] { frame.USBDriverPriorityLevelRadioButton0Click(); };
        glass.OnChange = [&frame] { frame.USBProjectedCapacitanceRadioButton0Click(); };
    }

    // Both start visible, so a test that expects false proves that the frame hid the panel.
    bool serialVisible = true, usbVisible = true;
    // A label still reading "#" was never written; an empty start value could not be told from a
    // label written as blank.
    std::array<std::string, lb_Count> labels{"#", "#", "#", "#", "#", "#", "#"};
    std::array<bool, gb_Count> groups{};
    std::vector<std::string> groupCalls;
    test::FakeCheckBox serialAdvanced, usbAdvanced;
    // As shipped: "Normal" and the middle glass.
    test::FakeRadioGroup serialPriority{2, TKXGF5_CommsB::kNormal}, usbPriority{2, TKXGF5_CommsB::kNormal};
    test::FakeRadioGroup glass{3, 1};
};

class CommsFrames : public test::FrameFixture {
protected:
    CommsFrames()
    {
        for (const TShareVarSpec& spec : comm_vars::PanelLink) Driver(spec);
        Driver(status_vars::ReqPriorityLevel);
        Driver(status_vars::PriorityLevel);
        // The body runs after the members are built, so commsB_ already exists when the handlers
        // are bound to it.
        viewB_.Bind(commsB_);
    }
    // What the driver publishes, silently as it would between ticks.
    void Link(bool busy, int port, int baud = 3, int length = 16)
    {
        // The setters ending in X leave no entry in the record that Take returns, unlike
        // SetValueInt, whose "PriorityLevel=1" shows up in a later test.
        Driver(comm_vars::AutoDetectBusy).SetValueBoolX(busy);
        Driver(comm_vars::Port).SetValueIntX(port);
        Driver(comm_vars::Baud).SetValueIntX(baud);
        Driver(comm_vars::Length).SetValueIntX(length);
    }
    // Both frames' ticks, in their order.
    Writes Tick()
    {
        commsA_.Tick();
        commsB_.Tick();
        // Take hands over the writes since its last call, so the result also holds whatever was
        // written just before the ticks.
        return Take();
    }
    static bool Has(const Writes& w, const std::string& what)
    {
        return std::find(w.begin(), w.end(), what) != w.end();
    }

    FakeCommsAView viewA_;
    FakeCommsBView viewB_;
    TKXGF5_CommsA commsA_{&viewA_};
    TKXGF5_CommsB commsB_{&viewB_};
};

TEST_F(CommsFrames, TheFirstPollSetsTheLinkAsThePanelWantsIt)
{
    const Writes w = Start();
    // Each frame's own variable goes out once; CommsB's three in its order.
    EXPECT_EQ(w, (Writes{"AutoDetect=1", "Advanced=1", "ReqMuxSize=32", "MuxOrder=0"}));
    // And the search is asked for again on every tick.
    Driver(comm_vars::AutoDetect).SetValueBoolX(false);
    // The search is over and a port is known, yet the tick must still set AutoDetect back to 1.
    Link(false, 3);
    EXPECT_TRUE(Has(Tick(), "AutoDetect=1"));
    EXPECT_TRUE(Driver(comm_vars::AutoDetect).ValueBool());
}

TEST_F(CommsFrames, TheStatusBoxSaysWhetherTheSearchRunsAndWhere)
{
    Start();
    constexpr uint32_t red = 0x0000FF, green = 0x00FF00;
    struct Case {
        bool busy;
        int port;
        uint32_t color;
        Lines lines;
    };
    // Once found, ports 1 and 8 mark the ends of the "Com n" range, 9 is "USB", and the ports
    // outside 1 to 9 leave a blank instead of a number. A running search puts the port on a sixth
    // line, and port 0 leaves that line blank.
    const Case cases[] = {
        {true, 5, red, {"", "Searching", "for", "Connected", "Touchscreen", "Com 5"}},
        {true, 0, red, {"", "Searching", "for", "Connected", "Touchscreen", " "}},
        {false, 9, green, {"", "Touchscreen", "Found on", "USB", " "}},
        {false, 1, green, {"", "Touchscreen", "Found on", "Com 1", " "}},
        {false, 8, green, {"", "Touchscreen", "Found on", "Com 8", " "}},
        // A port no writer produces, or none yet.
        {false, 0, green, {"", "Touchscreen", "Found on", " ", " "}},
        {false, 10, green, {"", "Touchscreen", "Found on", " ", " "}},
        {false, -1, green, {"", "Touchscreen", "Found on", " ", " "}},
    };
    for (const Case& c : cases) {
        Link(c.busy, c.port);
        Tick();
        EXPECT_EQ(viewA_.color, c.color) << c.busy << " " << c.port;
        EXPECT_EQ(viewA_.lines, c.lines) << c.busy << " " << c.port;
    }
}

// No master in the group: a driver that had found the sensor on COM1 has
// gone and left its values in the blocks.
class CommsFramesWithoutDriver : public CommsFrames {
protected:
    CommsFramesWithoutDriver() { TShareManBase::GetShareManBase()->SetMaster(false); }
};

TEST_F(CommsFramesWithoutDriver, TheFramesSayThereIsNoDriverAndShowNoLink)
{
    // Published before Join, so the values of a found link are already there when the frames
    // start, and only the missing master can explain the text.
    Link(false, 1);
    Join();
    for (const bool busy : {false, true}) {
        Link(busy, 1);
        commsA_.Tick();
        commsB_.Tick();
        EXPECT_EQ(viewA_.color, 0x0000FFu) << "red";
        EXPECT_EQ(viewA_.lines, (Lines{"", "Driver", "Not", "Present", " "}));
        EXPECT_FALSE(viewB_.serialVisible);
        EXPECT_FALSE(viewB_.usbVisible);
        EXPECT_EQ(viewB_.labels[lb_SerialBaudRate], "");
    }
}

TEST_F(CommsFrames, TheDetailPanelFollowsThePortAndTheBaudTextTheSpeed)
{
    Start();
    struct Case {
        bool busy;
        int port, baud;
        bool serial, usb;
        std::string baudText;
    };
    // The baud text hangs on the search and the port, not on the serial panel: it is blank while
    // busy and on port 9, but ports 0 and 11 still show it with both panels hidden. Codes 6, 7 and
    // -1 have no text and give a blank.
    const Case cases[] = {
        {true, 3, 3, false, false, ""},   {false, 3, 3, true, false, "9600"}, {false, 1, 0, true, false, "1200"},
        {false, 8, 5, true, false, "38400"}, {false, 3, 6, true, false, ""},  {false, 3, 7, true, false, ""},
        {false, 3, -1, true, false, ""},  {false, 9, 3, false, true, ""},     {false, 0, 3, false, false, "9600"},
        {false, 11, 4, false, false, "19200"},
    };
    for (const Case& c : cases) {
        Link(c.busy, c.port, c.baud);
        Tick();
        EXPECT_EQ(viewB_.serialVisible, c.serial) << c.busy << " " << c.port;
        EXPECT_EQ(viewB_.usbVisible, c.usb) << c.busy << " " << c.port;
        EXPECT_EQ(viewB_.labels[lb_SerialBaudRate], c.baudText) << c.port << " " << c.baud;
    }

    Driver(comm_vars::Rate).SetValueIntX(1234567);
    Driver(comm_vars::LostFiveMin).SetValueIntX(-3);
    Link(false, 9, 3, 32);
    Tick();
    // Label 0 is the baud text, blank on port 9. Rate, length and losses then appear twice, once
    // for each panel, since both sets are filled whichever panel is visible. A negative count is
    // printed as it is.
    EXPECT_EQ(viewB_.labels, (std::array<std::string, lb_Count>{"", "1234567", "32", "-3", "1234567", "32", "-3"}));
}

TEST_F(CommsFrames, TheAdvancedBoxesStackTheirGroupsInOrder)
{
    Start();
    Link(false, 9);
    Tick();
    EXPECT_EQ(viewB_.groups, (std::array<bool, gb_Count>{})) << "only the Advanced boxes show";
    viewB_.groupCalls.clear();
    viewB_.usbAdvanced.SetChecked(true);
    EXPECT_EQ(viewB_.groupCalls, (std::vector<std::string>{"2+", "3+", "4+"})) << "shown top to bottom";
    viewB_.groupCalls.clear();
    viewB_.usbAdvanced.SetChecked(false);
    EXPECT_EQ(viewB_.groupCalls, (std::vector<std::string>{"4-", "3-", "2-"})) << "hidden bottom to top";
    viewB_.serialAdvanced.SetChecked(true);
    Tick();
    EXPECT_TRUE(viewB_.groups[gb_SerialAdvanced]);
    EXPECT_TRUE(viewB_.groups[gb_SerialPriority]);
    EXPECT_FALSE(viewB_.groups[gb_UsbGlass]);
}

// At 16 channels the three buttons stand for the cycle sizes 4, 12 and 15. A size of 7 selects the
// first, 14 the last, and 8, midway between 4 and 12, the middle one. Only a selection that moves
// writes its table value: 3 becomes 4, while 8 is left as it is because the middle button was
// already chosen.
TEST_F(CommsFrames, TheGlassSyncMovesTheSelectionOnlyWhereTheSizeIsKnown)
{
    Start();
    struct Case {
        int length, cycleSize;
        int selected;       // after the tick, from the shipped middle button
        Writes writes;      // of Comm/CycleSize
    };
    const Case cases[] = {
        {16, 12, 1, {}},
        {16, 3, 0, {"CycleSize=4"}},
        {16, 14, 2, {"CycleSize=15"}},
        {16, 8, 1, {}},  // the half-way point counts as the middle
        {16, 7, 0, {"CycleSize=4"}},
        {8, 13, 2, {"CycleSize=15"}},
        {32, 8, 1, {}},
        {32, 4, 0, {"CycleSize=2"}},
        {32, 11, 2, {"CycleSize=14"}},
        {64, 5, 1, {}},
        // No stream (the link dropped, or no driver yet): the saved size stays.
        {0, 3, 1, {}},
        {0, 0, 1, {}},
        {0, 14, 1, {}},
        {-16, 3, 1, {}},
    };
    for (const Case& c : cases) {
        viewB_.glass.SetItemIndex(1);
        // The reset to the middle may itself write CycleSize, using the length of the row before,
        // so its writes are thrown away.
        Take();
        Link(false, 9, 3, c.length);
        Driver(comm_vars::CycleSize).SetValueIntX(c.cycleSize);
        Writes w = Tick();
        std::erase_if(w, [](const std::string& s) { return s.rfind("CycleSize=", 0) != 0; });
        EXPECT_EQ(viewB_.glass.ItemIndex(), c.selected) << c.length << " channels, cycle size " << c.cycleSize;
        EXPECT_EQ(w, c.writes) << c.length << " channels, cycle size " << c.cycleSize;
    }
}

TEST_F(CommsFrames, TheUsersGlassChoiceWritesTheTableValueOfTheSensorSize)
{
    Start();
    Link(false, 9, 3, 32);
    Driver(comm_vars::CycleSize).SetValueIntX(8);
    Tick();
    viewB_.glass.SetItemIndex(2);
    EXPECT_EQ(Take(), Writes{"CycleSize=14"});
    viewB_.glass.SetItemIndex(2);
    EXPECT_EQ(Take(), Writes{}) << "a click on the selected button";
    viewB_.glass.SetItemIndex(0);
    EXPECT_EQ(Take(), Writes{"CycleSize=2"});
    // No tick in between: the click must use the new length itself, which gives 12 for 16
    // channels.
    Link(false, 9, 3, 16);
    viewB_.glass.SetItemIndex(1);
    EXPECT_EQ(Take(), Writes{"CycleSize=12"});
}

TEST_F(CommsFrames, ThePriorityButtonsFollowTheLevelInForce)
{
    Start();
    // Length 0 keeps the glass selector from writing, so the record holds only AutoDetect and the
    // priority.
    Link(false, 3, 3, 0);
    Driver(status_vars::PriorityLevel).SetValueIntX(1);
    // Moving a group from code runs its click handler, so two groups going from normal to high
    // send two requests.
    EXPECT_EQ(Tick(), (Writes{"AutoDetect=1", "ReqPriorityLevel=1", "ReqPriorityLevel=1"}))
        << "once per group whose selection changed";
    EXPECT_EQ(viewB_.serialPriority.ItemIndex(), TKXGF5_CommsB::kHigh);
    EXPECT_EQ(viewB_.usbPriority.ItemIndex(), TKXGF5_CommsB::kHigh);
    EXPECT_EQ(Tick(), Writes{"AutoDetect=1"}) << "in step: no echo";

    for (int level : {7, -1}) {
        Driver(status_vars::PriorityLevel).SetValueIntX(level);
        EXPECT_EQ(Tick(), Writes{"AutoDetect=1"}) << level;
        EXPECT_EQ(viewB_.serialPriority.ItemIndex(), TKXGF5_CommsB::kHigh) << level;
    }

    viewB_.serialPriority.SetItemIndex(TKXGF5_CommsB::kHigh);
    EXPECT_EQ(Take(), Writes{}) << "a click on the selected button";
}

TEST_F(CommsFrames, AChosenPriorityStaysUntilTheDriverHasAnsweredIt)
{
    Start();
    Link(false, 3, 3, 0);
    Tick();
    // PriorityLevel is not touched here, so the frame still reads the old level while the request
    // for 1 is out.
    viewB_.serialPriority.SetItemIndex(TKXGF5_CommsB::kHigh);
    EXPECT_EQ(Take(), Writes{"ReqPriorityLevel=1"});

    // Ticks before the driver's answer leave the choice alone.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Tick(), Writes{"AutoDetect=1"});
        EXPECT_EQ(viewB_.serialPriority.ItemIndex(), TKXGF5_CommsB::kHigh);
    }
    EXPECT_EQ(Driver(status_vars::ReqPriorityLevel).ValueInt(), 1);

    // Applied: the USB group follows.
    Driver(status_vars::PriorityLevel).SetValueInt(1);
    EXPECT_EQ(Tick(), (Writes{"PriorityLevel=1", "AutoDetect=1", "ReqPriorityLevel=1"}));
    EXPECT_EQ(viewB_.usbPriority.ItemIndex(), TKXGF5_CommsB::kHigh);

    // Refused: the driver reports normal priority, and the buttons show it.
    viewB_.serialPriority.SetItemIndex(TKXGF5_CommsB::kNormal);
    Take();
    viewB_.serialPriority.SetItemIndex(TKXGF5_CommsB::kHigh);
    EXPECT_EQ(Take(), Writes{"ReqPriorityLevel=1"});
    // The level falls from 1 to 0 while the request says 1. Setting the buttons back runs their
    // handlers, which also brings the request to 0.
    Driver(status_vars::PriorityLevel).SetValueInt(0);
    Tick();
    EXPECT_EQ(viewB_.serialPriority.ItemIndex(), TKXGF5_CommsB::kNormal);
    EXPECT_EQ(Driver(status_vars::ReqPriorityLevel).ValueInt(), 0);
}

TEST(CommsLayout, TheStatusBoxKeepsItsProportions)
{
    // The numbers fit whole units of a tenth of the width and a twelfth of the height, fractions
    // dropped: 305 gives 30, and 8 * 30 = 240; 175 gives 14, with 2 * 14 = 28 and 9 * 14 = 126. A
    // box of 9 by 11 is below one unit each way, so all four come out as 0.
    EXPECT_EQ(CommsALayout(305, 175), (TKX5_Bounds{30, 28, 240, 126}));
    EXPECT_EQ(CommsALayout(9, 11), (TKX5_Bounds{0, 0, 0, 0}));
}

}  // namespace
}  // namespace tavrel
