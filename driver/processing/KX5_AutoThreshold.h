#pragma once

#include "driver/processing/FloatRules.h"
#include "platform/TickClock.h"
#include "shared/ShareVarPoly.h"

#include <cstdint>

namespace tavrel {

// State of the sensitivity procedure, carried as Int in Sense/State. Start,
// Compute and Cancel are requests that run their entry action and move on at
// once, so the published state never shows 1, 4 or 5.
enum AutoThresholdStateType : uint8_t {
    ats_Reset = 0,
    ats_Start = 1,
    ats_Touch = 2,
    ats_Release = 3,
    ats_Compute = 4,
    ats_Cancel = 5,
    ats_Idle = 6,
};

// Turns the stream of fused touch magnitudes into the levels the rest of the
// driver compares against: a tracked level (rises fast, falls slowly, never
// below 5 % of FixedThreshold), and from it the touch and press levels. It
// also tells, from both axes' difference profiles, whether one steady compact
// touch is present (CrudeTouch).
//
// Two procedures change the five sensitivity settings (FixedThreshold,
// TouchRatio, PressRatio, MinThreshold, Advanced) and can undo the change from
// one stored set: the automatic procedure, which measures a held touch in the
// middle of the sensor and the untouched sensor and derives the settings from
// the two means, and the timed change, which the panel opens, keeps or
// discards and which reverts by itself when left open too long.
//
// Per packet the host calls SetRate, CrudeInput and Input, in that order.
// Everything runs on the main thread.
class TKX5_AutoThreshold : public TObject {
public:
    // The settings the procedures return to.
    struct StoredSet {
        float FixedThreshold = 0.0f;
        float TouchRatio = 0.0f;
        float PressRatio = 0.0f;
        float MinThreshold = 0.0f;
        bool Advanced = false;
    };

    // The four indices of one profile that the crude-touch test looks at.
    struct PeakIndices {
        int Max = 0;
        int Second = 0;
        int Third = 0;
        int Min = 0;
    };

    explicit TKX5_AutoThreshold(const platform::TickClock& clock);
    ~TKX5_AutoThreshold() override;

    // ------------------------------------------------------------ per packet
    // Packets per second, clamped to 10..1000; every phase limit of the
    // procedure becomes ten seconds' worth of packets.
    void SetRate(int rate);
    int GetRate() const { return rate_; }
    // One step of the crude-touch detector on the two difference profiles.
    // Sender is not used.
    void CrudeInput(TObject* Sender, int nX, const float* dataX, int nY, const float* dataY);
    // One packet's fused position and magnitude. Sender is not used.
    void Input(TObject* Sender, float X, float Y, float M);
    // Seeds the tracked level again and publishes. Sender is not used.
    void Reset(TObject* Sender);

    // ------------------------------------------------------------ properties
    bool GetFixed() const { return fixed_; }
    void SetFixed(bool fixed) { fixed_ = fixed; }
    float GetFixedThreshold() const { return fixedThreshold_; }
    void SetFixedThreshold(float v);  // 10..1000
    float GetMinThreshold() const { return minThreshold_; }
    void SetMinThreshold(float v);  // 1..100
    float GetMaxThreshold() const { return maxThreshold_; }
    void SetMaxThreshold(float v);  // 10..1000, no variable
    float GetTrackingTimeConstant() const { return trackingTimeConstant_; }
    void SetTrackingTimeConstant(float v);  // 0.00001..0.1, no variable
    float GetTouchRatio() const { return touchRatio_; }
    void SetTouchRatio(float v);  // 0..1
    float GetPressRatio() const { return pressRatio_; }
    void SetPressRatio(float v);  // 0..1
    bool GetAdvanced() const { return advanced_; }
    void SetAdvanced(bool v);

    float GetThreshold() const { return threshold_; }
    float GetTouchThreshold() const { return touchThreshold_; }
    float GetPressThreshold() const { return pressThreshold_; }
    float GetTrackedLevel() const { return tracked_; }
    int GetCrudeTouch() const { return crudeTouch_; }
    int GetNotCrudeTouch() const { return notCrudeTouch_; }
    int GetOkRun() const { return okRun_; }
    int GetNotOkRun() const { return notOkRun_; }

    // v below lo gives lo, then v above hi gives hi. A value that is not a
    // finite number (a NaN or an infinity from the settings file or another
    // process) gives lo, so it can never become a level.
    static float Limit(float v, float lo, float hi);

    // Handlers of the saveable settings: the field takes the clamped value;
    // the variable keeps what was written.
    void DoFixedThresholdChange(TObject* Sender);
    void DoMinThresholdChange(TObject* Sender);
    void DoTouchRatioChange(TObject* Sender);
    void DoPressRatioChange(TObject* Sender);
    void DoAdvancedChange(TObject* Sender);

    // Called by the driver's settings load right after the file has been read
    // into the variables: takes the loaded settings into the fields at once
    // (their change handlers would only run at the next poll) and makes them
    // the stored set, so a later cancel or time-out returns to the settings in
    // force rather than to values from before the load.
    void DoPostLoad();

    // ------------------------------------------------------------ procedure
    AutoThresholdStateType GetState() const { return state_; }
    void SetState(AutoThresholdStateType s);
    // True while the sensitivity procedure runs (any state but idle). The
    // host closes the mouse output's gate 3 on it: SetEnabled3(!GetBusy()).
    bool GetBusy() const { return state_ != ats_Idle; }

    void DoExtInStart(TObject* Sender);
    void DoExtInCancel(TObject* Sender);
    void DoLocInStart(TObject* Sender);
    void DoLocInCancel(TObject* Sender);
    // The procedure step of one packet (step 3 of Input). Sender is not used.
    void InputSampler(TObject* Sender, float X, float Y, float M);
    // Computes and applies the levels from the two means; false (nothing
    // changed) with fewer than two samples in either phase.
    bool DoComputeLevels();
    static float Interpolate(float a, float t, float r);

    int GetCount0() const { return count0_; }
    int GetCount1() const { return count1_; }
    int GetCount2() const { return count2_; }
    int GetTouchLimit() const { return touchLimit_; }
    int GetReleaseLimit() const { return releaseLimit_; }
    int GetRejectLimit() const { return rejectLimit_; }
    float GetTouchSum() const { return touchSum_; }
    float GetReleaseSum() const { return releaseSum_; }
    int GetTouchCount() const { return touchCount_; }
    int GetReleaseCount() const { return releaseCount_; }
    const StoredSet& GetStoredSet() const { return stored_; }

    // ------------------------------------------------------------ timed change
    void DoExtInChangeStart(TObject* Sender);
    void DoExtInChangeStop(TObject* Sender);
    void DoExtInChangeCancel(TObject* Sender);
    // The time-out check of one packet (step 1 of Input).
    void DoChangeUpdate();

    // The crude-touch test's indices of one profile; all 0 below 3 values.
    static PeakIndices FindPeaks(const float* d, int n);

    TNotifyEvent OnStart;
    TNotifyEvent OnComplete;
    TNotifyEvent OnCancel;
    TNotifyEvent OnUpdate;

private:
    void DoStore();
    void DoRestore();
    void DoResetRefs();
    void DoResetCounters();
    void DoIntegrateTouch(float M);
    void DoIntegrateRelease(float M);
    void SetCount0(int v);
    void SetCount1(int v);
    void SetCount2(int v);
    void DoOutStart();
    void DoOutComplete();
    void DoOutCancel();
    void DoOutUpdate();
    void Fire(const TNotifyEvent& event);

    const platform::TickClock& clock_;

    bool fixed_ = false;
    float fixedThreshold_ = 290.0f;
    float minThreshold_ = 5.0f;
    float maxThreshold_ = 100.0f;
    float trackingTimeConstant_ = 0.01f;
    float touchRatio_ = 0.2f;
    float pressRatio_ = 0.1f;
    bool advanced_ = false;

    float tracked_ = 5.0f;
    float threshold_ = 0.0f;
    float touchThreshold_ = 0.0f;
    float pressThreshold_ = 0.0f;

    int crudeTouch_ = 0;
    int notCrudeTouch_ = 0;
    int prevMaxX_ = 0;
    int prevMaxY_ = 0;
    int prevSecondX_ = 0;
    int prevSecondY_ = 0;
    int okRun_ = 0;
    int notOkRun_ = 0;
    int rate_ = 10;

    AutoThresholdStateType state_ = ats_Idle;
    int count0_ = 0;
    int count1_ = 0;
    int count2_ = 0;
    int touchLimit_ = 100;
    int releaseLimit_ = 100;
    int rejectLimit_ = 100;
    float touchSum_ = 0.0f;
    float releaseSum_ = 0.0f;
    int touchCount_ = 0;
    int releaseCount_ = 0;
    StoredSet stored_;
    uint32_t changeStart_ = 0;

    // Last, so that the variables and their handlers go first.
    TShareVarPoly poly_;
    TShareVarBase* varFixedThreshold_ = nullptr;
    TShareVarBase* varMinThreshold_ = nullptr;
    TShareVarBase* varTouchRatio_ = nullptr;
    TShareVarBase* varPressRatio_ = nullptr;
    TShareVarBase* varTrackThresh_ = nullptr;
    TShareVarBase* varTouchThresh_ = nullptr;
    TShareVarBase* varPressThresh_ = nullptr;
    TShareVarBase* varPressValue_ = nullptr;
    TShareVarBase* varA_ = nullptr;
    TShareVarBase* varB_ = nullptr;
    TShareVarBase* varAdvanced_ = nullptr;
    TShareVarBase* varState_ = nullptr;
    TShareVarBase* varStart_ = nullptr;
    TShareVarBase* varCancel_ = nullptr;
    TShareVarBase* varBusy_ = nullptr;
    TShareVarBase* varCountRatio0_ = nullptr;
    TShareVarBase* varCountRatio1_ = nullptr;
    TShareVarBase* varCountRatio2_ = nullptr;
    TShareVarBase* varChangeStart_ = nullptr;
    TShareVarBase* varChangeStop_ = nullptr;
    TShareVarBase* varChangeCancel_ = nullptr;
    TShareVarBase* varChangeBusy_ = nullptr;
    TShareVarBase* varChangeTimeMilliSecs_ = nullptr;
    TShareVarBase* varChangeTimer_ = nullptr;
};

}  // namespace tavrel
