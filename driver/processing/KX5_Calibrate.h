#pragma once

#include "driver/processing/FloatRules.h"
#include "driver/processing/KX5_CalibReference.h"
#include "driver/processing/KX5_Matrix3x3.h"
#include "driver/processing/KX5_PositionStage.h"
#include "shared/ShareVarPoly.h"

#include <array>
#include <cstdint>

namespace tavrel {

// Stored in one byte; the request states 1, 5 and 6 are never stored, so the
// published state only shows 0, 2, 3, 4 and 7.
enum CalibrationStateType : uint8_t {
    cst_Reset = 0,
    cst_Start = 1,
    cst_TopLeft = 2,
    cst_TopRight = 3,
    cst_BottomLeft = 4,
    cst_Complete = 5,
    cst_Cancel = 6,
    cst_Calibrated = 7,
};

// Which sensor axis runs down the screen and in which direction its
// positions grow (A is the sensor's first axis, B its second).
enum OrientType : uint8_t {
    ot_Unknown = 0,
    ot_ATop = 1,
    ot_ABottom = 2,
    ot_BTop = 3,
    ot_BBottom = 4,
};

// Maps the touch position from sensor units (0..1 on both axes) to fractions
// of the screen with an affine map, and runs the three-point procedure that
// measures it: the user holds the top-left, top-right and bottom-left targets
// in turn; holding the middle of the sensor, or pressing nothing for long
// enough, cancels and brings back the mapping in force before the start.
class TKX5_Calibrate : public TKX5_PositionStage {
public:
    TKX5_Calibrate();
    ~TKX5_Calibrate() override;

    TNotifyEvent OnComplete;
    TNotifyEvent OnUpdate;
    TNotifyEvent OnCancel;

    // Sender is not used.
    void Input(TObject* Sender, float X, float Y, float MX, float MY, float MTT, float MPT) override;
    void Map(float x, float y, float& ox, float& oy) const;
    void Reset(TObject* Sender) override;

    void DoExtStart(TObject* Sender);
    void DoStartCalibration(TObject* Sender);
    void DoExtCancel(TObject* Sender);
    void DoCancelCalibration(TObject* Sender);

    void SetState(CalibrationStateType state);
    CalibrationStateType GetState() const { return state_; }
    bool GetBusy() const { return state_ != cst_Calibrated; }
    bool GetComplete() const { return state_ == cst_Calibrated; }
    OrientType GetOrient() const { return state_ == cst_Calibrated ? orient_ : ot_Unknown; }

    // Settings hooks, called around loading and saving the settings file.
    void DoPreSave();
    void DoPostSave();
    void DoPreLoad();
    void DoPostLoad();

    float GetTargetPos() const { return targetPos_; }
    void SetTargetPos(float t);
    void SetTargetPosAB(float t);
    float GetEdgeDivider() const { return edgeDivider_; }
    void SetEdgeDivider(float d);
    float GetCentreDivider() const { return centreDivider_; }
    void SetCentreDivider(float d);

    float GetA(int i) const;
    float GetB(int i) const;
    float GetX(int i) const;
    float GetY(int i) const;
    void SetA(int i, float v);
    void SetB(int i, float v);
    void SetX(int i, float v);
    void SetY(int i, float v);

    void SetCount0(int n) { SetCount(0, n); }
    void SetCount1(int n) { SetCount(1, n); }
    void SetCount2(int n) { SetCount(2, n); }
    void SetCount3(int n) { SetCount(3, n); }

    TKX5_CalibReference& RefTL() { return TL; }
    TKX5_CalibReference& RefTR() { return TR; }
    TKX5_CalibReference& RefBL() { return BL; }
    TKX5_CalibReference& RefXX() { return XX; }
    const TKX5_Matrix3x3& Mapping() const { return mapping_; }
    const TKX5_Matrix3x3& InverseMapping() const { return inverseMapping_; }
    bool Collecting() const { return current_ != nullptr; }

private:
    void DoRefComplete(TObject* Sender);
    void DoRefUpdated(TObject* Sender);
    void DoCalibrate(TObject* Sender);
    void DoStart();
    void DoComplete();
    void DoUpdate();
    void DoCancel();
    void DoStore();
    void DoRestore();
    void DoResetRefs();
    void DoRefsCopyABAB();
    void SetCount(int i, int n);
    // The published values (the Calib variables).
    void WriteCount(int i, int32_t n);
    void WriteState();
    void WriteBusy(bool busy);
    void WriteTargetPos(float t);
    void KeepLoadDefaults();
    void RepairLoadedRefs();
    TKX5_CalibReference* RefAt(int i);
    const TKX5_CalibReference* RefAt(int i) const;

    TKX5_CalibReference TL{"TL"};
    TKX5_CalibReference TR{"TR"};
    TKX5_CalibReference BL{"BL"};
    TKX5_CalibReference XX{"XX"};
    TKX5_Matrix3x3 mapping_;
    TKX5_Matrix3x3 inverseMapping_;
    TKX5_Matrix3x3 targetMatrix_;
    TKX5_Matrix3x3 measuredMatrix_;
    TKX5_Matrix3x3 inverseMeasured_;
    OrientType orient_ = ot_Unknown;

    CalibrationStateType state_ = cst_Reset;
    TKX5_CalibReference* current_ = nullptr;
    bool ignore_ = false;
    std::array<int32_t, 4> countCache_{-1, -1, -1, -1};
    float targetPos_ = 0.2f;
    float edgeDivider_ = 0.4f;
    float centreDivider_ = 0.35f;
    // A, B, X, Y of TL, TR, BL as they stood before the last load: what a
    // reference keeps when the file gives it no finite value.
    std::array<float, 12> loadDefaults_{};
    // After the references, whose variables come first; destroyed first.
    TShareVarPoly poly_;
    std::array<TShareVarBase*, 4> varCount_{};
    TShareVarBase* varState_ = nullptr;
    TShareVarBase* varTargetPos_ = nullptr;
    TShareVarBase* varStart_ = nullptr;
    TShareVarBase* varCancel_ = nullptr;
    TShareVarBase* varBusy_ = nullptr;
};

}  // namespace tavrel
