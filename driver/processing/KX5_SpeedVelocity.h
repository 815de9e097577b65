#pragma once

#include "shared/TObject.h"

#include <array>

namespace tavrel {

// Speed and displacement of a point track over the last Length steps: the
// displacement (VX, VY, with SX, SY equal to them) and its length V, the mean
// step length S, and how far the newest point lies from the mean of the
// newest Length points (DX, DY, D). Length 0 gives zeros throughout. The
// results are written only by Input.
class TKX5_SpeedVelocity final : public TObject {
public:
    static constexpr int kMaxLength = 10;

    int GetLength() const { return length_; }
    void SetLength(int value);  // 0..10

    void Input(double X, double Y);

    double GetS() const { return s_; }
    double GetSX() const { return sx_; }
    double GetSY() const { return sy_; }
    double GetV() const { return v_; }
    double GetVX() const { return vx_; }
    double GetVY() const { return vy_; }
    double GetD() const { return d_; }
    double GetDX() const { return dx_; }
    double GetDY() const { return dy_; }

private:
    struct Point {
        double x = 0.0;
        double y = 0.0;
    };

    int length_ = 4;
    std::array<Point, kMaxLength + 1> track_{};  // 0 the newest
    double s_ = 0.0, sx_ = 0.0, sy_ = 0.0;
    double v_ = 0.0, vx_ = 0.0, vy_ = 0.0;
    double d_ = 0.0, dx_ = 0.0, dy_ = 0.0;
};

}  // namespace tavrel
