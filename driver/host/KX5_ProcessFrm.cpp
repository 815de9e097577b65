#include "driver/host/KX5_ProcessFrm.h"

#include "contract/Editions.h"
#include "platform/IniFile.h"
#include "platform/MouseInput.h"
#include "platform/PointerDisplay.h"
#include "platform/ReportFailure.h"
#include "platform/SerialPort.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <thread>

namespace tavrel {

namespace {

// Runs one step of the driver's work; a failure is reported on standard
// error and does not keep the steps after it from running.
template <class F>
void Step(const char* what, F&& step)
{
    platform::RunReported("driver", what, std::forward<F>(step));
}

template <class M>
TNotifyEvent Handler(TKX5_ProcessForm* form, M method)
{
    return [form, method](TObject* sender) { (form->*method)(sender); };
}

template <class M>
TRawEvent RawHandler(TKX5_ProcessForm* form, M method)
{
    return [form, method](TObject* sender, int n, const uint8_t* data) { (form->*method)(sender, n, data); };
}

template <class M>
TProfileEvent ProfileHandler(TKX5_ProcessForm* form, M method)
{
    return [form, method](TObject* sender, int n, const float* data) { (form->*method)(sender, n, data); };
}

template <class M>
TKX5_PositionEvent PositionHandler(TKX5_ProcessForm* form, M method)
{
    return [form, method](TObject* sender, float x, float y, float mx, float my, float mtt, float mpt) {
        (form->*method)(sender, x, y, mx, my, mtt, mpt);
    };
}

// True when some channel of a difference profile lies further below its
// resting level than depth.
bool DipsBelow(const TKX5_HistoryB& history, float depth)
{
    const float* d = history.GetData();
    for (int i = 0; i < history.GetLength(); ++i)
        if (d[i] < -depth) return true;
    return false;
}

}  // namespace

TKX5_ProcessForm::TKX5_ProcessForm(const TKX5_ProcessPlatform& platform, const std::filesystem::path& programPath,
                                   TKX5_FormWindow* window)
    : ShareManager(&platform.Executor),
      KX5_AutoResetXY(platform.Executor),
      KX5_OutputXY(platform.Clock, platform.Screen),
      KX5_AutoThresholdXY(platform.Clock),
      KX5_StatusXY(platform.Priority),
      KX5_LoggerXY(platform.Executor, platform.Clock),
      KX5_CommsAXY(platform.Executor, platform.Clock, platform.NewSerialPort(), platform.Devices),
      platform_(platform),
      window_(window),
      elapsed_(platform.Clock)
{
    SetFormValues();
    WireHandlers();

    // Paths and edition.
    programFolder_ = ProgramFolderOf(programPath);
    programFileName_ = programPath.filename().string();
    editionRow_ = FindEdition(programFileName_);

    const std::string title(EditionText(editionRow_, ec_DriverTitle));
    if (window_ != nullptr) window_->SetApplicationTitle(title);
    SetCaption(title);

    settingsFile_ = EditionPath(ec_IniFileName);
    allSettingsFile_ = EditionPath(ec_AllFileName);
    KX5_LoggerXY.SetFileName(EditionPath(ec_LogFileName));
    // Both in force until the settings file, loaded on the first tick, says
    // otherwise.
    KX5_CommsAXY.SetAutoDetect(EditionFlag(editionRow_, ec_AutoDetectDefault));
    KX5_AutoThresholdXY.SetAdvanced(EditionFlag(editionRow_, ec_SenseAdvancedDefault));

    CheckCursor();

    poly_ = std::make_unique<TShareVarPoly>();
    poly_->AddItem("Test", "X", "Float", 1, nullptr, nullptr, false);
    poly_->AddItem("Test", "Y", "Float", 1, nullptr, nullptr, false);
}

// The values the driver chose for its components, over their defaults. The
// stages left inactive here pass their input through; switching one on
// needs no rewiring.
void TKX5_ProcessForm::SetFormValues()
{
    KX5_AutoResetXY.SetThreshold(10.0);
    KX5_AutoResetXY.SetLossPeriod(4000);
    KX5_AutoResetXY.SetQuickPeriod(60000);
    KX5_AutoResetXY.SetQuickHoldPeriod(120000);
    KX5_AutoResetXY.SetXYSkewPeriod(2000);
    KX5_OutputXY.XSetWinVersion(wvt_98);
    KX5_OutputXY.SetPressType(mpt_SelectMoveRelease);
    KX5_DampedXY.SetActive(true);
    KX5_DampedXY.SetMaxLength(100);
    KX5_DampedXY.SetSnapRadius(0.05f);
    KX5_AutoThresholdXY.SetFixed(true);
    KX5_AutoThresholdXY.SetFixedThreshold(290.0f);
    KX5_AutoThresholdXY.SetMinThreshold(5.0f);
    KX5_AutoThresholdXY.SetMaxThreshold(500.0f);
    KX5_AutoThresholdXY.SetTrackingTimeConstant(0.001f);
    KX5_CalibrateXY.SetTargetPos(0.1f);
    KX5_CalibrateXY.SetEdgeDivider(0.4f);
    KX5_CalibrateXY.SetCentreDivider(0.35f);
    KX5_GrapherX.SetChannel(0);
    KX5_GrapherY.SetChannel(1);
    KX5_EdgeStretchXY.SetActive(true);
    KX5_EdgeStretchXY.SetEdgePos(0.1f);
    KX5_LoggerXY.SetFileLengthLimit(1000000);
    for (TKX5_Spread* s : {&KX5_SpreadX, &KX5_SpreadY}) s->SetSpread(0.3f);
    for (TKX5_Normalise* s : {&KX5_NormaliseX, &KX5_NormaliseY}) s->SetMode(4);
    for (TKX5_ProcDualPeak* s : {&KX5_ProcDualPeakX, &KX5_ProcDualPeakY}) {
        s->SetActive(true);
        s->SetDeWiggleOuter(0.5f);
        s->SetDeWiggleInner(0.5f);
    }
    for (TKX5_ConvolveExp* s : {&KX5_ConvolveExpX, &KX5_ConvolveExpY}) s->SetActive(true);
    KX5_DampingXY.SetDamping(0.5f);
    for (TKX5_TimeSpread* s : {&KX5_TimeSpreadX, &KX5_TimeSpreadY}) s->SetHistory(2);
    for (TKX5_HistoryB* s : {&KX5_HistoryBX, &KX5_HistoryBY}) {
        s->SetScaler(2.0f);
        s->SetRate(44);
        s->SetHistoryTime(60);
    }
}

// Events left unassigned do nothing: the histories' OnReset, the peak
// finders' and publishers' OnOutput (the fusion reads the finders'
// properties), the calibration's OnComplete, OnUpdate and OnCancel, the
// threshold component's OnStart, OnComplete, OnCancel and OnUpdate.
void TKX5_ProcessForm::WireHandlers()
{
    using F = TKX5_ProcessForm;
    KX5_AutoResetXY.OnLossReset = Handler(this, &F::KX5_AutoResetXYLossReset);
    KX5_AutoResetXY.OnQuickReset = Handler(this, &F::KX5_AutoResetXYQuickReset);
    KX5_AutoResetXY.OnSkewReset = Handler(this, &F::KX5_AutoResetXYSkewReset);
    KX5_StatusXY.OnLoad = Handler(this, &F::KX5_StatusXYLoad);
    KX5_StatusXY.OnSave = Handler(this, &F::KX5_StatusXYSave);
    KX5_StatusXY.OnTerminate = Handler(this, &F::KX5_StatusXYTerminate);
    KX5_StatusXY.OnReset = Handler(this, &F::KX5_StatusXYReset);
    KX5_StatusXY.OnLogPlay = Handler(this, &F::KX5_StatusXYLogPlay);
    KX5_StatusXY.OnLogRecord = Handler(this, &F::KX5_StatusXYLogRecord);
    KX5_StatusXY.OnLogStop = Handler(this, &F::KX5_StatusXYLogStop);

    KX5_CommsAXY.OnRawData = RawHandler(this, &F::KX5_CommsAXYRawData);
    KX5_LoggerXY.OnOutput = RawHandler(this, &F::KX5_LoggerXYOutput);
    KX5_PacketSplitterXY.OnRawX = RawHandler(this, &F::KX5_PacketSplitterXYRawX);
    KX5_PacketSplitterXY.OnRawY = RawHandler(this, &F::KX5_PacketSplitterXYRawY);
    KX5_PacketSplitterXY.OnRaw = RawHandler(this, &F::KX5_PacketSplitterXYRaw);

    KX5_HistoryBX.OnOutput = ProfileHandler(this, &F::KX5_HistoryBXOutput);
    KX5_TimeSpreadX.OnOutput = ProfileHandler(this, &F::KX5_TimeSpreadXOutput);
    KX5_SpreadX.OnOutput = ProfileHandler(this, &F::KX5_SpreadXOutput);
    KX5_DeslopeX.OnOutput = ProfileHandler(this, &F::KX5_DeslopeXOutput);
    KX5_ConvolveExpX.OnOutput = ProfileHandler(this, &F::KX5_ConvolveExpXOutput);
    KX5_EdgeSensitizeX.OnOutput = ProfileHandler(this, &F::KX5_EdgeSensitizeXOutput);
    KX5_NormaliseX.OnOutput = ProfileHandler(this, &F::KX5_NormaliseXOutput);
    KX5_HistoryBY.OnOutput = ProfileHandler(this, &F::KX5_HistoryBYOutput);
    KX5_TimeSpreadY.OnOutput = ProfileHandler(this, &F::KX5_TimeSpreadYOutput);
    KX5_SpreadY.OnOutput = ProfileHandler(this, &F::KX5_SpreadYOutput);
    KX5_DeslopeY.OnOutput = ProfileHandler(this, &F::KX5_DeslopeYOutput);
    KX5_ConvolveExpY.OnOutput = ProfileHandler(this, &F::KX5_ConvolveExpYOutput);
    KX5_EdgeSensitizeY.OnOutput = ProfileHandler(this, &F::KX5_EdgeSensitizeYOutput);
    KX5_NormaliseY.OnOutput = ProfileHandler(this, &F::KX5_NormaliseYOutput);

    KX5_DampedXY.OnOutput = PositionHandler(this, &F::KX5_DampedXYOutput);
    KX5_DampingXY.OnOutput = PositionHandler(this, &F::KX5_DampingXYOutput);
    KX5_CalibrateXY.OnOutput = PositionHandler(this, &F::KX5_CalibrateXYOutput);
    KX5_EdgeStretchXY.OnOutput = [this](TObject* sender, float x, float y, float m, float mtt, float mpt) {
        KX5_EdgeStretchXYOutput(sender, x, y, m, mtt, mpt);
    };
    KX5_OutputXY.OnMouseSend = [this](TObject* sender, TWinVersionType winVer, uint32_t flags, int32_t dx,
                                      int32_t dy, uint32_t time) {
        KX5_OutputXYMouseSend(sender, winVer, flags, dx, dy, time);
    };
}

TKX5_ProcessForm::~TKX5_ProcessForm()
{
    // No button stays pressed once the driver has gone; the pointer output
    // outlives the form, its handler does not.
    KX5_OutputXY.Reset(this);
    KX5_OutputXY.OnMouseSend = nullptr;
    RestoreCursor();
    settingsSnapshot_.reset();
}

std::string TKX5_ProcessForm::EditionPath(int column) const
{
    const std::string_view name = EditionText(editionRow_, column);
    return name.empty() ? std::string() : programFolder_ + std::string(name);
}

void TKX5_ProcessForm::SetCaption(const std::string& caption)
{
    caption_ = caption;
    if (window_ != nullptr) window_->SetCaption(caption);
}

// ---------------------------------------------------------------- the tick

void TKX5_ProcessForm::Timer10HzTimer()
{
    elapsed_.Update();
    StartUp();
    SecondTick();
    UpdateRates();
}

void TKX5_ProcessForm::StartUp()
{
    if (started_) {
        RetrySharing();
        return;
    }
    started_ = true;
    JoinGroup();
    if (StandsDown()) return;
    Step("loading the settings", [this] { LoadSettings(); });
    Step("saving the settings", [this] { SaveSettings(); });
    // Told by the save when it wrote them over; here when it could not.
    TellRefused("; the file could not be saved and still holds these");
    Step("writing the dump file", [this] { SaveAllSettings(); });
    if (window_ != nullptr) window_->SetVisible(false);
}

void TKX5_ProcessForm::JoinGroup()
{
    Step("taking the master role", [this] {
        ShareManager.SetMaster(true);
        ShareManager.SetActive(true);
    });
}

// A group that could not be joined on the first tick (its mutex busy for a
// while, an object that could not be opened) is tried again once a second:
// the driver keeps the single-instance lock, so no other driver could take
// its place. What was written meanwhile stays pending and goes out at the
// first poll after joining.
void TKX5_ProcessForm::RetrySharing()
{
    if (shutDown_ || ShareManager.GetActive()) {
        retryTicks_ = 0;
        return;
    }
    if (++retryTicks_ < 10) return;
    retryTicks_ = 0;
    JoinGroup();
    if (StandsDown()) return;
    if (ShareManager.GetActive()) SayOnce("driver: joined the sharing group\n");
}

// A driver without the single-instance guard that finds another driver alive
// as the group's master ends as a second driver does beside a held guard: a
// second one running would search the link, move the pointer and rewrite the
// settings beside the first. It leaves the group before anything of its own
// is written there, so the running driver's variables stay as they are.
bool TKX5_ProcessForm::StandsDown()
{
    if (instanceGuarded_ || !ShareManager.GetActive() || ShareManager.GetMaster() ||
        !ShareManager.OtherMasterAlive())
        return false;
    ShareManager.SetActive(false);
    KX5_StatusXYTerminate(this);
    return true;
}

// A session manager or a cleaner of /tmp may remove the runtime directory
// under a running driver. Its open objects live on, out of reach: a panel
// started afterwards makes a new group and starts a driver that takes a new
// guard and searches for the sensor that this one keeps. So the guard is
// taken again where it now belongs; when a driver started meanwhile holds it,
// this one ends as on Terminate (link closed, buttons up), so that the new one
// serves the sensor. A group whose objects were removed is joined anew, and
// the driver's values go with it. False when the driver ends.
// A directory replaced again and again would repeat the same lines every
// second or two: each is said once, and again only when it comes back after
// ten minutes, so that a removal much later is told too.
bool TKX5_ProcessForm::KeepRuntimeObjects()
{
    if (!started_ || shutDown_) return true;
    if (renewGuard_) {
        std::string error;
        switch (renewGuard_(&error)) {
        case platform::InstanceLock::Renewal::kKept: break;
        case platform::InstanceLock::Renewal::kRetaken:
            SayOnce("driver: the single-instance guard's file was removed (with the runtime directory?); it is "
                    "taken again\n");
            break;
        case platform::InstanceLock::Renewal::kTakenByAnother:
            std::fprintf(stderr, "driver: the runtime directory was removed and another driver has started "
                                 "there since; this one ends so that the new one serves the sensor\n");
            KX5_StatusXYTerminate(this);
            return false;
        case platform::InstanceLock::Renewal::kFailed:
            SayOnce("driver: the single-instance guard's file was removed and cannot be made again (" + error +
                    "); the driver runs on, out of reach of panels started now, and tries again every second\n");
            break;
        }
    }
    if (ShareManager.GroupGone()) {
        Step("joining the group again", [this] { ShareManager.Rejoin(); });
        if (StandsDown()) return false;
        // What happened, after the attempt: a group that cannot be made again
        // now (its reason said just before) is tried again every second.
        if (ShareManager.GetActive())
            SayOnce("driver: the sharing group's objects were removed (with the runtime directory?); they are made "
                    "again, with the driver's values\n");
        else
            SayOnce("driver: the sharing group's objects were removed (with the runtime directory?) and cannot be "
                    "made again now; the driver runs on, out of reach of panels, and tries again every second\n");
    }
    return true;
}

void TKX5_ProcessForm::SayOnce(const std::string& line)
{
    const uint32_t now = platform_.Clock.TickCount();
    const auto it = said_.find(line);
    if (it != said_.end() && now - it->second < kSayAgainAfterMs) return;
    said_[line] = now;
    std::fputs(line.c_str(), stderr);
}

void TKX5_ProcessForm::SecondTick()
{
    if (++tickCounter_ < 10) return;
    tickCounter_ = 0;
    if (!KeepRuntimeObjects()) return;
    if (ShareManager.GetSlaveCount() > 0) Step("testing the settings", [this] { TestDirty(); });
    KX5_StatusXY.DoHeartBeat();
}

// The history covers 10 or 30 seconds at the link's real packet rate.
void TKX5_ProcessForm::UpdateRates()
{
    const int rate = LinkRate();
    KX5_HistoryBX.SetRate(rate);
    KX5_HistoryBY.SetRate(rate);
    const int t = std::clamp(PressTypeHistoryTime(KX5_HistoryBX.GetHistoryTime()), 10, 30);
    KX5_HistoryBX.SetHistoryTime(t);
    KX5_HistoryBY.SetHistoryTime(t);
}

// Valid packets per second, as the link manager counts them.
int TKX5_ProcessForm::LinkRate() const { return KX5_CommsAXY.GetRate(); }

// The history time the mouse output's PressType asks for: short for presses
// that act at once, long for those that select first; any other keeps it.
int TKX5_ProcessForm::PressTypeHistoryTime(int historyTime) const
{
    switch (KX5_OutputXY.GetPressType()) {
    case mpt_OnPress:
    case mpt_OnRelease: return 10;
    case mpt_SelectMoveRelease:
    case mpt_SelectHoldRelease: return 30;
    default: return historyTime;
    }
}

void TKX5_ProcessForm::Note(const std::string& text)
{
    muteCount_ = 100;
    ++noteCount_;
    SetCaption(text + " " + std::to_string(noteCount_));
}

void TKX5_ProcessForm::ShutDown()
{
    if (shutDown_) return;
    shutDown_ = true;
    // The wait gives the link time to close before sharing ends.
    KX5_CommsAXY.SetReqOpen1(false);
    if (shutDownWait_.count() > 0) std::this_thread::sleep_for(shutDownWait_);
    ShareManager.SetActive(false);
}

void TKX5_ProcessForm::FormClose() { ShutDown(); }

void TKX5_ProcessForm::KX5_CommsAXYRawData(TObject*, int theLength, const uint8_t* theRawData)
{
    if (theLength == 0) Note("Comms");
    KX5_LoggerXY.Input(this, theLength, theRawData);
}

void TKX5_ProcessForm::KX5_AutoResetXYLossReset(TObject*)
{
    Note("AutoResetLoss");
    KX5_CommsAXY.Reset(this);
}

void TKX5_ProcessForm::KX5_AutoResetXYQuickReset(TObject*) {}

void TKX5_ProcessForm::KX5_AutoResetXYSkewReset(TObject*) {}

// ---------------------------------------------------------------- pointer

void TKX5_ProcessForm::CheckCursor()
{
    if (!platform_.Pointer.ShapeSet()) platform_.Pointer.SetArrowShape();
    cursorSteps_ = 0;
    // The count is read by a change of nothing. A raise and a lowering would
    // lose one at INT_MAX, where the raise is held: the count was then told
    // one short and given back one short at the end. Where no change can be
    // made, the two calls read it, changing nothing, and the attempt ends.
    const std::optional<int> read = platform_.Pointer.ChangeCount(0);
    int found = 0;
    bool refused = !read;
    if (read) {
        found = *read;
    } else {
        platform_.Pointer.ShowCursor(true);
        found = platform_.Pointer.ShowCursor(false);
    }
    // The count is brought to 0 in one change, not one step at a time: a
    // count far from 0 took hours in steps, with the start held up. Another
    // program may change the count meanwhile, hence a few rounds; a change
    // that could not be made ends the attempt.
    constexpr int kRounds = 3;
    int c = found;
    for (int round = 0; !refused && c != 0 && round < kRounds; ++round) {
        const int64_t by = -int64_t {c};
        const std::optional<int> now = platform_.Pointer.ChangeCount(by);
        if (!now) {
            refused = true;
            break;
        }
        cursorSteps_ += by;
        c = *now;
    }
    if (refused && c != 0)
        std::fprintf(stderr, "driver: the pointer display count is %d and could not be changed; the pointer %s\n",
                     c, c < 0 ? "stays hidden" : "is left as it is");
    else if (c != 0)
        std::fprintf(stderr, "driver: the pointer display count was %d and is %d, changed by others meanwhile\n",
                     found, c);
    else if (found != 0)
        std::fprintf(stderr,
                     "driver: the pointer display count was %d; it is 0 while the driver runs and %d again "
                     "when it ends\n",
                     found, found);
    // A pointer that was hidden appears near the middle of the screen.
    if (cursorSteps_ != 0)
        platform_.Mouse.Send(platform::MouseInput::kMove | platform::MouseInput::kAbsolute, 32000, 32000);
}

// What CheckCursor changed is given back in one change as well.
void TKX5_ProcessForm::RestoreCursor()
{
    if (cursorSteps_ != 0 && platform_.Pointer.ChangeCount(-cursorSteps_)) cursorSteps_ = 0;
}

// ---------------------------------------------------------------- settings

void TKX5_ProcessForm::LoadSettings()
{
    KX5_CalibrateXY.DoPreLoad();
    KX5_CommsAXY.SetReqOpen2(false);
    // Closing the output's load gate releases a held button.
    KX5_OutputXY.SetEnabled2(false);
    ShareManager.SetFileName(settingsFile_);
    ShareManager.LoadIni();
    refusedOnLoad_ = ShareManager.TakeLoadRefusals();
    // The loaded levels are in force for the very next packet, and a later
    // cancel returns to them.
    KX5_AutoThresholdXY.DoPostLoad();
    // Without a settings file the link stays closed (in manual mode).
    if (settingsFile_.empty()) return;
    KX5_CalibrateXY.DoPostLoad();
    KX5_CommsAXY.SetReqOpen2(true);
    KX5_OutputXY.SetEnabled2(true);
    TakeSnapshot();
}

void TKX5_ProcessForm::SaveSettings()
{
    KX5_CalibrateXY.DoPreSave();
    ShareManager.SetFileName(settingsFile_);
    ShareManager.SaveIni();
    TellRefused(", which the file now holds in their place");
    if (settingsFile_.empty()) return;

    platform::IniFile ini(settingsFile_);
    for (const char* section : {"General", "Product"}) {
        try {
            ini.EraseSection(section);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "driver: cannot erase [%s] of %s: %s\n", section, settingsFile_.c_str(), e.what());
        }
    }
    try {
        struct Key {
            const char* key;
            int column;
        };
        static constexpr Key general[] = {
            {"Product", ec_ProductName},       {"Version", ec_VersionText},    {"Copyright", ec_LegalNoticeText},
            {"Company", ec_CompanyName},       {"Address1", ec_AddressLine1},  {"Address2", ec_AddressLine2},
            {"Address3", ec_AddressLine3},     {"Address4", ec_AddressLine4},  {"Telephone", ec_TelephoneText},
            {"Patents_US", ec_PatentsText},
        };
        static constexpr Key product[] = {
            {"Product", ec_ProductName},   {"Version", ec_VersionText},   {"Company", ec_CompanyName},
            {"Address1", ec_AddressLine1}, {"Address2", ec_AddressLine2}, {"Address3", ec_AddressLine3},
            {"Address4", ec_AddressLine4}, {"Telephone", ec_TelephoneText},
        };
        // [General] always describes the maker's own edition, row 0.
        for (const Key& k : general) ini.WriteString("General", k.key, EditionText(0, k.column));
        for (const Key& k : product) ini.WriteString("Product", k.key, EditionText(editionRow_, k.column));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "driver: cannot write the identity sections of %s: %s\n", settingsFile_.c_str(),
                     e.what());
    }
    ini.UpdateFile();
    KX5_CalibrateXY.DoPostSave();
    TakeSnapshot();
}

void TKX5_ProcessForm::SaveAllSettings() { ShareManager.SaveAll(allSettingsFile_); }

void TKX5_ProcessForm::TellRefused(const char* fate)
{
    if (refusedOnLoad_.empty()) return;
    std::fprintf(stderr, "settings file %s: values that cannot be used, the current ones kept%s: %s\n",
                 settingsFile_.c_str(), fate, refusedOnLoad_.c_str());
    refusedOnLoad_.clear();
}

void TKX5_ProcessForm::TakeSnapshot()
{
    settingsSnapshot_.reset();
    settingsSnapshot_ = std::make_unique<platform::IniFile>(settingsFile_);
    TestDirty();
}

void TKX5_ProcessForm::TestDirty()
{
    int n = 0;
    if (settingsSnapshot_) {
        // The port in use is what the search found, and nobody else can
        // choose it: it goes into the file with the next save, but on its own
        // it is no change to offer the user to save, nor one to undo with a
        // reload when the panel leaves. The copy stays in memory only.
        TShareVarBase& port = KX5_CommsAXY.PortVariable();
        settingsSnapshot_->WriteInteger(port.SecName(), port.SettingKey(), port.ValueInt());
        n = ShareManager.TestIni(settingsSnapshot_.get());
    }
    ShareManager.SetDirty(n > 0);
}

// ---------------------------------------------------------------- commands
//
// These run inside the shared-variable poll. A failure is reported and the
// driver goes on obeying later commands.

void TKX5_ProcessForm::KX5_StatusXYLoad(TObject*)
{
    Step("loading the settings", [this] { LoadSettings(); });
    TellRefused("; the file still holds these until the next save");
}

void TKX5_ProcessForm::KX5_StatusXYSave(TObject*) { Step("saving the settings", [this] { SaveSettings(); }); }

void TKX5_ProcessForm::KX5_StatusXYTerminate(TObject*)
{
    Step("shutting down", [this] { ShutDown(); });
    if (window_ != nullptr) window_->Terminate();
}

void TKX5_ProcessForm::KX5_StatusXYReset(TObject*) { KX5_PacketSplitterXY.Reset(this); }

namespace {

// A log file that could not be opened leaves the recorder idle; the user who
// asked for it learns why here.
void ReportLogRefusal(const TKX5_Logger& logger, const char* what)
{
    if (!logger.OpenError().empty())
        std::fprintf(stderr, "driver: cannot %s the packet log %s; packets pass on as before\n", what,
                     logger.OpenError().c_str());
}

}  // namespace

void TKX5_ProcessForm::KX5_StatusXYLogPlay(TObject*)
{
    KX5_LoggerXY.DoPlay();
    ReportLogRefusal(KX5_LoggerXY, "replay");
    KX5_PacketSplitterXY.Reset(this);
}

void TKX5_ProcessForm::KX5_StatusXYLogRecord(TObject*)
{
    KX5_LoggerXY.DoRecord();
    ReportLogRefusal(KX5_LoggerXY, "record to");
}

void TKX5_ProcessForm::KX5_StatusXYLogStop(TObject*)
{
    KX5_LoggerXY.DoClose();
    KX5_PacketSplitterXY.Reset(this);
}

// ---------------------------------------------------------------- packets
//
// One packet runs the whole chain synchronously on the main thread. Profiles
// are pointers into the sending stage's buffer, valid only during the call.

void TKX5_ProcessForm::KX5_LoggerXYOutput(TObject*, int theLength, const uint8_t* theRawData)
{
    KX5_PacketSplitterXY.Input(this, theLength, theRawData);
}

void TKX5_ProcessForm::KX5_PacketSplitterXYRawX(TObject*, int theLength, const uint8_t* theRawData)
{
    KX5_HistoryBX.Input(this, theLength, theRawData);
}

void TKX5_ProcessForm::KX5_PacketSplitterXYRawY(TObject*, int theLength, const uint8_t* theRawData)
{
    KX5_HistoryBY.Input(this, theLength, theRawData);
}

// The fusion: joins the two axes' peaks into one position record, derives
// the touch and press levels, feeds the watchdog, follows the upper of two
// touches and mutes the packets right after a link note.
void TKX5_ProcessForm::KX5_PacketSplitterXYRaw(TObject*, int theLength, const uint8_t*)
{
    const TKX5_ProcDualPeak& xa = KX5_ProcDualPeakX;
    const TKX5_ProcDualPeak& ya = KX5_ProcDualPeakY;
    TKX5_AutoThreshold& levels = KX5_AutoThresholdXY;

    levels.SetRate(LinkRate());
    levels.CrudeInput(this, KX5_HistoryBX.GetLength(), KX5_HistoryBX.GetData(), KX5_HistoryBY.GetLength(),
                      KX5_HistoryBY.GetData());
    const float peakX = xa.GetPeakValue1();
    const float peakY = ya.GetPeakValue1();
    levels.Input(this, xa.GetPeakAngle1(), ya.GetPeakAngle1(), peakX < peakY ? peakX : peakY);
    const float TT = levels.GetTouchThreshold();
    const float PT = levels.GetPressThreshold();

    KX5_AutoResetXY.SetThreshold(0.9 * static_cast<double>(TT));
    KX5_AutoResetXY.Input(this, theLength, peakX, peakY);

    float X = xa.GetPeakAngle1();
    float Y = ya.GetPeakAngle1();
    float MX = peakX;
    float MY = peakY;
    int touchCount = 1;
    float primaryAngle = 0.0f;
    float primaryValue = 0.0f;
    float secondaryAngle = 0.0f;

    // The axis that runs down the screen, and whether its positions grow
    // towards the top.
    const TKX5_ProcDualPeak* a = nullptr;
    float* aPos = nullptr;
    float* aMag = nullptr;
    bool top = false;
    switch (KX5_CalibrateXY.GetOrient()) {
    case ot_ATop: a = &xa, aPos = &X, aMag = &MX, top = true; break;
    case ot_ABottom: a = &xa, aPos = &X, aMag = &MX, top = false; break;
    case ot_BTop: a = &ya, aPos = &Y, aMag = &MY, top = true; break;
    case ot_BBottom: a = &ya, aPos = &Y, aMag = &MY, top = false; break;
    default: break;
    }

    if (a == nullptr) {
        // Orientation unknown: no suppression; the record is both peak 1s.
        secondTouchState_ = 0;
    } else {
        primaryAngle = a->GetPeakAngle1();
        primaryValue = a->GetPeakValue1();
        if (a->GetPeakPos2() >= 0 && a->GetPeakValue2() >= TT) {
            touchCount = 2;
            // The primary peak is the one nearer the top edge; on equal
            // positions, peak 2.
            const bool secondIsPrimary =
                top ? a->GetPeakPos2() >= a->GetPeakPos1() : a->GetPeakPos2() <= a->GetPeakPos1();
            if (secondIsPrimary) {
                primaryAngle = a->GetPeakAngle2();
                primaryValue = a->GetPeakValue2();
                secondaryAngle = a->GetPeakAngle1();
            } else {
                secondaryAngle = a->GetPeakAngle2();
            }
            *aPos = primaryAngle;
            *aMag = primaryValue;
        }

        if (touchCount == 1 && primaryValue < TT) touchCount = 0;
        // Once two touches have been seen the upper one is followed; when it
        // lifts, the lower one left behind is ignored until nothing touches.
        uint8_t state = 0;
        if (touchCount == 2) {
            state = 3;
        } else if (touchCount == 1) {
            switch (secondTouchState_) {
            case 2: state = 2; break;
            case 3: {
                const bool upper = top ? primaryAngle > midAngle_ : primaryAngle < midAngle_;
                state = upper ? 1 : 2;
                break;
            }
            default: state = 1; break;
            }
        }
        secondTouchState_ = state;
        if (state == 2) {
            MX = 0.0f;
            MY = 0.0f;
        } else if (state == 3) {
            const float sum = primaryAngle + secondaryAngle;
            midAngle_ = sum * 0.5f;
        }
    }

    // A finger held for longer than the history is learnt as the resting
    // level; once it lifts, its channels read below that level until the
    // baseline has learnt the sensor at rest again, and the convolution turns
    // that dip into peaks beside it, where nobody touches. Its weights raise
    // a channel by up to about twice the depth of the dips around it, so a
    // dip half as deep as the touch level can already pass for a touch:
    // report none meanwhile. The histories take the readings of the whole
    // axis as its baseline a few scans after the lift, so the screen answers
    // again at once instead of once they have learnt the sensor at rest. The
    // peaks on either side of a dip are no touches either: taken for two,
    // they would have a finger put back in their middle, which gives its
    // press once its channels are reset, ignored as the lower remainder of
    // two touches.
    const float dip = 0.5f * TT;
    if (DipsBelow(KX5_HistoryBX, dip) || DipsBelow(KX5_HistoryBY, dip)) {
        MX = 0.0f;
        MY = 0.0f;
        secondTouchState_ = 0;
    }
    KX5_HistoryBX.SetLowResetDepth(dip);
    KX5_HistoryBY.SetLowResetDepth(dip);

    // The baselines settle after a link change: report no touch meanwhile.
    if (muteCount_ > 0) {
        --muteCount_;
        MX = 0.0f;
        MY = 0.0f;
    }

    KX5_DampedXY.Input(this, X, Y, MX, MY, TT, PT);
}

void TKX5_ProcessForm::KX5_HistoryBXOutput(TObject*, int n, const float* d)
{
    KX5_GrapherX.Input(this, n, d);
    KX5_TimeSpreadX.Input(this, n, d);
}
void TKX5_ProcessForm::KX5_TimeSpreadXOutput(TObject*, int n, const float* d) { KX5_SpreadX.Input(this, n, d); }
void TKX5_ProcessForm::KX5_SpreadXOutput(TObject*, int n, const float* d) { KX5_DeslopeX.Input(this, n, d); }
void TKX5_ProcessForm::KX5_DeslopeXOutput(TObject*, int n, const float* d) { KX5_ConvolveExpX.Input(this, n, d); }
void TKX5_ProcessForm::KX5_ConvolveExpXOutput(TObject*, int n, const float* d)
{
    KX5_EdgeSensitizeX.Input(this, n, d);
}
void TKX5_ProcessForm::KX5_EdgeSensitizeXOutput(TObject*, int n, const float* d)
{
    KX5_NormaliseX.Input(this, n, d);
}
void TKX5_ProcessForm::KX5_NormaliseXOutput(TObject*, int n, const float* d) { KX5_ProcDualPeakX.Input(this, n, d); }

void TKX5_ProcessForm::KX5_HistoryBYOutput(TObject*, int n, const float* d)
{
    KX5_GrapherY.Input(this, n, d);
    KX5_TimeSpreadY.Input(this, n, d);
}
void TKX5_ProcessForm::KX5_TimeSpreadYOutput(TObject*, int n, const float* d) { KX5_SpreadY.Input(this, n, d); }
void TKX5_ProcessForm::KX5_SpreadYOutput(TObject*, int n, const float* d) { KX5_DeslopeY.Input(this, n, d); }
void TKX5_ProcessForm::KX5_DeslopeYOutput(TObject*, int n, const float* d) { KX5_ConvolveExpY.Input(this, n, d); }
void TKX5_ProcessForm::KX5_ConvolveExpYOutput(TObject*, int n, const float* d)
{
    KX5_EdgeSensitizeY.Input(this, n, d);
}
void TKX5_ProcessForm::KX5_EdgeSensitizeYOutput(TObject*, int n, const float* d)
{
    KX5_NormaliseY.Input(this, n, d);
}
void TKX5_ProcessForm::KX5_NormaliseYOutput(TObject*, int n, const float* d) { KX5_ProcDualPeakY.Input(this, n, d); }

// ---------------------------------------------------------------- positions

void TKX5_ProcessForm::KX5_DampedXYOutput(TObject*, float X, float Y, float MX, float MY, float MTT, float MPT)
{
    KX5_DampingXY.Input(X, Y, MX, MY, MTT, MPT);
}

// Rescale: the sensor's -1..1 onto the calibration's 0..1.
void TKX5_ProcessForm::KX5_DampingXYOutput(TObject*, float X, float Y, float MX, float MY, float MTT, float MPT)
{
    const float halfX = X * 0.5f;
    const float halfY = Y * 0.5f;
    const float x = halfX + 0.5f;
    const float y = halfY + 0.5f;
    KX5_CalibrateXY.Input(this, x, y, MX, MY, MTT, MPT);
}

// From here on one magnitude travels: the smaller of the two axes'.
void TKX5_ProcessForm::KX5_CalibrateXYOutput(TObject*, float X, float Y, float MX, float MY, float MTT, float MPT)
{
    const float m = MX < MY ? MX : MY;
    KX5_EdgeStretchXY.Input(this, X, Y, m, MTT, MPT);
}

// ---------------------------------------------------------------- mouse output

void TKX5_ProcessForm::KX5_EdgeStretchXYOutput(TObject* /*Sender*/, float X, float Y, float M, float MTT, float MPT)
{
    // Closed while the sensitivity procedure runs, and until the
    // calibration is in force.
    KX5_OutputXY.SetEnabled3(!KX5_AutoThresholdXY.GetBusy());
    KX5_OutputXY.SetEnabled4(!KX5_CalibrateXY.GetBusy());
    const int crudeTouch = KX5_AutoThresholdXY.GetCrudeTouch();
    const uint64_t seconds = ElapsedMs() / 1000;
    KX5_OutputXY.Input(this, X, Y, M, MTT, MPT, crudeTouch,
                       seconds > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(seconds));
}

void TKX5_ProcessForm::KX5_OutputXYMouseSend(TObject* /*Sender*/, TWinVersionType /*WinVer*/, uint32_t Flags,
                                             int32_t Dx, int32_t Dy, uint32_t /*Time*/)
{
    platform_.Mouse.Send(Flags, Dx, Dy);
}

}  // namespace tavrel
