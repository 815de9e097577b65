#include "driver/host/KX5_ProcessFrm.h"

#include "driver/host/Editions.h"
#include "platform/IniFile.h"
#include "platform/MouseInput.h"
#include "platform/PointerDisplay.h"
#include "platform/SerialPort.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <thread>

namespace tavrel {

namespace {

// Runs one step of the driver's work; a failure is reported on standard
// error and does not keep the steps after it from running.
template <class F>
void Step(const char* what, F&& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "driver: %s failed: %s\n", what, e.what());
    } catch (...) {
        std::fprintf(stderr, "driver: %s failed\n", what);
    }
}

template <class M>
TNotifyEvent Handler(TKX5_ProcessForm* form, M method)
{
    return [form, method](TObject* sender) { (form->*method)(sender); };
}

}  // namespace

TKX5_ProcessForm::TKX5_ProcessForm(const TKX5_ProcessPlatform& platform, const std::filesystem::path& programPath,
                                   TKX5_FormWindow* window)
    : ShareManager(&platform.Executor),
      KX5_OutputXY(platform.Clock, platform.Screen),
      KX5_StatusXY(platform.Priority),
      KX5_CommsAXY(platform.Executor, platform.Clock, platform.NewSerialPort(), platform.Devices),
      platform_(platform),
      window_(window),
      elapsed_(platform.Clock)
{
    // What the form's resource wires.
    KX5_StatusXY.OnLoad = Handler(this, &TKX5_ProcessForm::KX5_StatusXYLoad);
    KX5_StatusXY.OnSave = Handler(this, &TKX5_ProcessForm::KX5_StatusXYSave);
    KX5_StatusXY.OnTerminate = Handler(this, &TKX5_ProcessForm::KX5_StatusXYTerminate);
    KX5_StatusXY.OnReset = Handler(this, &TKX5_ProcessForm::KX5_StatusXYReset);
    KX5_StatusXY.OnLogPlay = Handler(this, &TKX5_ProcessForm::KX5_StatusXYLogPlay);
    KX5_StatusXY.OnLogRecord = Handler(this, &TKX5_ProcessForm::KX5_StatusXYLogRecord);
    KX5_StatusXY.OnLogStop = Handler(this, &TKX5_ProcessForm::KX5_StatusXYLogStop);
    KX5_OutputXY.XSetWinVersion(wvt_98);
    KX5_OutputXY.SetPressType(mpt_SelectMoveRelease);
    KX5_OutputXY.OnMouseSend = [this](TObject* sender, TWinVersionType winVer, uint32_t flags, int32_t dx,
                                      int32_t dy, uint32_t time) {
        KX5_OutputXYMouseSend(sender, winVer, flags, dx, dy, time);
    };
    KX5_CalibrateXY.SetTargetPos(0.1f);
    KX5_CalibrateXY.SetEdgeDivider(0.4f);
    KX5_CalibrateXY.SetCentreDivider(0.35f);
    KX5_CommsAXY.OnRawData = [this](TObject* sender, int length, const uint8_t* data) {
        KX5_CommsAXYRawData(sender, length, data);
    };

    // Paths and edition. The folder keeps its trailing separator, so that a
    // file name appended to it gives the file's path.
    programFolder_ = programPath.parent_path().string();
    if (programFolder_.empty() || programFolder_.back() != '/') programFolder_ += '/';
    programFileName_ = programPath.filename().string();
    editionRow_ = FindEdition(programFileName_);

    const std::string title(EditionText(editionRow_, ec_DriverTitle));
    if (window_ != nullptr) window_->SetApplicationTitle(title);
    SetCaption(title);

    settingsFile_ = EditionPath(ec_IniFileName);
    allSettingsFile_ = EditionPath(ec_AllFileName);
    // Set here once they are on the form: the packet recorder's FileName
    // (EditionPath(ec_LogFileName)) and the threshold component's Advanced
    // (EditionFlag(ec_SenseAdvancedDefault)).
    // In force until the settings file, loaded on the first tick, says otherwise.
    KX5_CommsAXY.SetAutoDetect(EditionFlag(editionRow_, ec_AutoDetectDefault));

    CheckCursor();

    poly_ = std::make_unique<TShareVarPoly>();
    poly_->AddItem("Test", "X", "Float", 1, nullptr, nullptr, false);
    poly_->AddItem("Test", "Y", "Float", 1, nullptr, nullptr, false);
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
    if (started_) return;
    started_ = true;
    Step("taking the master role", [this] {
        ShareManager.SetMaster(true);
        ShareManager.SetActive(true);
    });
    Step("loading the settings", [this] { LoadSettings(); });
    Step("saving the settings", [this] { SaveSettings(); });
    Step("writing the dump file", [this] { SaveAllSettings(); });
    if (window_ != nullptr) window_->SetVisible(false);
}

void TKX5_ProcessForm::SecondTick()
{
    if (++tickCounter_ < 10) return;
    tickCounter_ = 0;
    if (ShareManager.GetSlaveCount() > 0) Step("testing the settings", [this] { TestDirty(); });
    KX5_StatusXY.DoHeartBeat();
}

void TKX5_ProcessForm::UpdateRates()
{
    const int rate = KX5_CommsAXY.GetRate();
    // Here, once they are on the form: rate to both history stages' Rate, and
    // their HistoryTime from the mouse output's PressType.
    static_cast<void>(rate);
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

void TKX5_ProcessForm::KX5_CommsAXYRawData(TObject*, int theLength, const uint8_t*)
{
    if (theLength == 0) Note("Comms");
    // Here, once it is on the form: the packet recorder's Input(this,
    // theLength, theRawData), which leads on to the splitter and both axes.
}

void TKX5_ProcessForm::KX5_AutoResetXYLossReset(TObject*)
{
    Note("AutoResetLoss");
    KX5_CommsAXY.Reset(this);
}

// ---------------------------------------------------------------- pointer

void TKX5_ProcessForm::CheckCursor()
{
    if (!platform_.Pointer.ShapeSet()) platform_.Pointer.SetArrowShape();
    cursorSteps_ = 0;
    platform_.Pointer.ShowCursor(true);
    int c = platform_.Pointer.ShowCursor(false);
    while (c != 0) {
        if (c < 0) {
            c = platform_.Pointer.ShowCursor(true);
            ++cursorSteps_;
        } else {
            c = platform_.Pointer.ShowCursor(false);
            --cursorSteps_;
        }
    }
    // A pointer that was hidden appears near the middle of the screen.
    if (cursorSteps_ != 0)
        platform_.Mouse.Send(platform::MouseInput::kMove | platform::MouseInput::kAbsolute, 32000, 32000);
}

void TKX5_ProcessForm::RestoreCursor()
{
    while (cursorSteps_ != 0) {
        if (cursorSteps_ < 0) {
            platform_.Pointer.ShowCursor(true);
            ++cursorSteps_;
        } else {
            platform_.Pointer.ShowCursor(false);
            --cursorSteps_;
        }
    }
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

void TKX5_ProcessForm::TakeSnapshot()
{
    settingsSnapshot_.reset();
    settingsSnapshot_ = std::make_unique<platform::IniFile>(settingsFile_);
    TestDirty();
}

void TKX5_ProcessForm::TestDirty()
{
    const int n = settingsSnapshot_ ? ShareManager.TestIni(settingsSnapshot_.get()) : 0;
    ShareManager.SetDirty(n > 0);
}

// ---------------------------------------------------------------- commands
//
// These run inside the shared-variable poll. A failure is reported and the
// driver goes on obeying later commands.

void TKX5_ProcessForm::KX5_StatusXYLoad(TObject*) { Step("loading the settings", [this] { LoadSettings(); }); }

void TKX5_ProcessForm::KX5_StatusXYSave(TObject*) { Step("saving the settings", [this] { SaveSettings(); }); }

void TKX5_ProcessForm::KX5_StatusXYTerminate(TObject*)
{
    Step("shutting down", [this] { ShutDown(); });
    if (window_ != nullptr) window_->Terminate();
}

void TKX5_ProcessForm::KX5_StatusXYReset(TObject*)
{
    // The packet splitter's Reset(form) goes here: it resets the whole chain.
}

void TKX5_ProcessForm::KX5_StatusXYLogPlay(TObject*)
{
    // The packet recorder's DoPlay, then the splitter's Reset(form).
}

void TKX5_ProcessForm::KX5_StatusXYLogRecord(TObject*)
{
    // The packet recorder's DoRecord.
}

void TKX5_ProcessForm::KX5_StatusXYLogStop(TObject*)
{
    // The packet recorder's DoClose, then the splitter's Reset(form).
}

// ---------------------------------------------------------------- mouse output

void TKX5_ProcessForm::KX5_EdgeStretchXYOutput(TObject* /*Sender*/, float X, float Y, float M, float MTT, float MPT)
{
    // Gate 3 closes while the sensitivity procedure runs:
    // SetEnabled3(!<threshold component>.GetBusy()) once the threshold
    // component is on the form; until then it stays open.
    KX5_OutputXY.SetEnabled3(true);
    KX5_OutputXY.SetEnabled4(!KX5_CalibrateXY.GetBusy());
    // The crude-touch value is the threshold component's CrudeTouch, 0 until
    // it is on the form.
    const int crudeTouch = 0;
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
