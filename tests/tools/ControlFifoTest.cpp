// The simulated sensor's control: touches sent through the pipe arrive as
// lines, start at the scan that takes them, and a send without a listening
// simulator fails instead of blocking.

#include "tests/support/TestDirs.h"
#include "tools/simsensor/ControlFifo.h"
#include "tools/simsensor/SensorModel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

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

// A second simulator on the same pipe is refused, and the first one keeps
// its pipe; a pipe that another took over is not removed by the first.
TEST(ControlFifo, APipeInUseIsNeitherTakenOverNorRemoved)
{
    const std::string path = (tavrel::test::CaseDir() / "ctl").string();
    std::string error;
    auto first = std::make_unique<ControlFifo>();
    ASSERT_TRUE(first->Open(path, &error)) << error;
    {
        ControlFifo second;
        EXPECT_FALSE(second.Open(path, &error));
        EXPECT_NE(error.find("already listens"), std::string::npos) << error;
    }
    EXPECT_TRUE(ControlFifo::Send(path, "touch 0.5 0.5 0 100", &error)) << "the first still listens: " << error;

    // A pipe put in its place (by hand, as a stale pipe would be) outlives the
    // first simulator's end.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    first.reset();
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0) << "the other pipe stays";
    EXPECT_EQ(after.st_ino, before.st_ino);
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
