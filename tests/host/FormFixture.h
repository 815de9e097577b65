#pragma once

// The driver's host form under test: a manual clock, a hand-pumped executor,
// fakes for the pointer, the mouse and the process priority, and a panel's
// view of the Status variables in the same process.

#include "driver/host/KX5_ProcessFrm.h"
#include "platform/fake/FakeDeviceInterfaces.h"
#include "platform/fake/FakePointerDisplay.h"
#include "platform/fake/FakeSerialPort.h"
#include "platform/fake/FakeProcessPriority.h"
#include "platform/fake/FixedScreenSize.h"
#include "platform/fake/ManualExecutor.h"
#include "platform/fake/ManualTickClock.h"
#include "platform/fake/RecordingMouseInput.h"
#include "tests/support/Files.h"
#include "tests/support/TestDirs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tavrel::test {

class FakeWindow final : public TKX5_FormWindow {
public:
    void SetApplicationTitle(const std::string& t) override { title = t; }
    void SetCaption(const std::string& c) override { captions.push_back(c); }
    void SetVisible(bool v) override { visible = v; }
    void Terminate() override { ++terminates; }

    std::string title;
    std::vector<std::string> captions;
    bool visible = true;
    int terminates = 0;
};

using tavrel::test::ReadWholeFile;

// The driver's host form on a manual clock, with fakes for the pointer, the
// mouse and the process priority, and a panel's view of the Status variables
// created in the same process. Polls are run by hand.
class FormFixture : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(folder_); }
    void TearDown() override
    {
        panelPoly_.reset();
        form_.reset();
    }

    void Make(const std::string& programName = "Tavrel_Driver")
    {
        panelPoly_.reset();
        form_.reset();
        auto newPort = [this] {
            auto p = std::make_unique<platform::FakeSerialPort>();
            serial_ = p.get();
            return p;
        };
        form_ = std::make_unique<TKX5_ProcessForm>(
            TKX5_ProcessPlatform{exec_, clock_, pointer_, mouse_, priority_, screen_, newPort, devices_},
            folder_ / programName, &window_);
        form_->SetShutDownWait(std::chrono::milliseconds(0));
        panelPoly_ = std::make_unique<TShareVarPoly>();
        for (const char* name : {"Save", "Load", "Terminate", "Reset", "HeartBeat", "LogRecord", "LogPlay",
                                 "LogStop", "ReqPriorityLevel", "PriorityLevel"})
            panel_[name] = panelPoly_->AddItem("Status", name, "Int", 1, nullptr, nullptr, false);
        panel_["Dirty"] = panelPoly_->AddItem("Status", "Dirty", "Bool", 1, nullptr, nullptr, false);
    }
    void Tick()
    {
        clock_.Advance(TKX5_ProcessForm::kTimerInterval);
        form_->Timer10HzTimer();
    }
    // The first tick, followed by the first poll as the poll thread would
    // run it.
    void Start()
    {
        Tick();
        Poll();
    }
    void Poll() { TShareManBase::GetShareManBase()->DoPoll(nullptr); }
    TShareVarBase& Panel(const std::string& name) { return *panel_.at(name); }
    // A further variable on the panel's side, named "Section/Name"; add it
    // after Make and before Start.
    TShareVarBase& AddPanel(const std::string& section, const std::string& name, const std::string& type)
    {
        TShareVarBase* v = panelPoly_->AddItem(section, name, type, 1, nullptr, nullptr, false);
        panel_[section + "/" + name] = v;
        return *v;
    }
    std::filesystem::path Settings() const { return folder_ / "Tavrel.INI"; }

    std::filesystem::path folder_ = CaseDir() / "prog";
    platform::ManualExecutor exec_;
    platform::ManualTickClock clock_{0xFFFFFE00u};  // the tick count wraps during the tests
    platform::FakePointerDisplay pointer_;
    platform::RecordingMouseInput mouse_;
    platform::FakeProcessPriority priority_;
    platform::FixedScreenSize screen_{1024, 768};
    platform::FakeDeviceInterfaces devices_;
    platform::FakeSerialPort* serial_ = nullptr;  // the link's serial port
    FakeWindow window_;
    std::unique_ptr<TKX5_ProcessForm> form_;
    std::unique_ptr<TShareVarPoly> panelPoly_;
    std::map<std::string, TShareVarBase*> panel_;
};

}  // namespace tavrel::test
