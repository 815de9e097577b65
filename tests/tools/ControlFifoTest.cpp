// The simulated sensor's control: touches sent through the pipe arrive as
// lines, start at the scan that takes them, and a send without a listening
// simulator fails instead of blocking.

#include "tests/support/TestDirs.h"
#include "tools/simsensor/ControlFifo.h"
#include "tools/simsensor/SensorModel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace {

using tavrel::sim::ControlFifo;

TEST(ControlFifo, LinesSentArriveWholeAndInOrder)
{
    const std::string path = (tavrel::test::CaseDir() / "ctl").string();
    ControlFifo control;
    std::string error;
    ASSERT_TRUE(control.Open(path, &error)) << error;
    ASSERT_TRUE(ControlFifo::Send(path, "touch 0.5 0.5 0 100", &error)) << error;
    ASSERT_TRUE(ControlFifo::Send(path, "touch 0.25 0.75 10 20 30", &error)) << error;
    std::vector<std::string> lines;
    tavrel::test::WaitUntil(
        [&] {
            control.Poll(std::chrono::milliseconds(10), [&](const std::string& l) { lines.push_back(l); });
            return lines.size() >= 2;
        },
        std::chrono::seconds(5));
    EXPECT_EQ(lines, (std::vector<std::string>{"touch 0.5 0.5 0 100", "touch 0.25 0.75 10 20 30"}));
}

TEST(ControlFifo, ASendWithoutASimulatorFailsAndAPlainFileIsNeverReplaced)
{
    const std::string path = (tavrel::test::CaseDir() / "ctl").string();
    std::string error;
    EXPECT_FALSE(ControlFifo::Send(path, "touch 0.5 0.5 0 100", &error));
    EXPECT_NE(error.find("no simulated sensor"), std::string::npos) << error;
    {
        ControlFifo gone;
        ASSERT_TRUE(gone.Open(path, &error)) << error;
    }
    EXPECT_FALSE(ControlFifo::Send(path, "touch 0.5 0.5 0 100", &error)) << "the pipe left with its simulator";

    std::ofstream(path) << "keep";
    ControlFifo control;
    EXPECT_FALSE(control.Open(path, &error));
    std::ifstream in(path);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
}

TEST(TouchInbox, ATouchStartsAtTheScanThatTakesIt)
{
    tavrel::sim::SensorDescription d;
    d.noise = 0.0f;
    d.driftAmplitude = 0.0f;
    tavrel::sim::SensorModel model(d);
    tavrel::sim::TouchInbox inbox;
    inbox.Push({0.5f, 0.5f, 0, 100, 60.0f});
    EXPECT_TRUE(model.TouchesAt(5000).empty());
    inbox.DrainInto(model, 5000);
    ASSERT_EQ(model.TouchesAt(5000).size(), 1u);
    EXPECT_EQ(model.TouchesAt(5099).size(), 1u);
    EXPECT_TRUE(model.TouchesAt(5100).empty());
    EXPECT_TRUE(model.TouchesAt(4999).empty());
    inbox.DrainInto(model, 9000);
    EXPECT_TRUE(model.TouchesAt(9000).empty()) << "taken once";
}

}  // namespace
