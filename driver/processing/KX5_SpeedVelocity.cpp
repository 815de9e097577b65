/*
 * Keeps the newest points of a track and recomputes all its movement measures from them on each
 * Input.
 */
#include "driver/processing/KX5_SpeedVelocity.h"

#include <algorithm>
#include <cmath>

namespace tavrel {

void TKX5_SpeedVelocity::SetLength(int value) { length_ = std::clamp(value, 0, kMaxLength); }

void TKX5_SpeedVelocity::Input(double X, double Y)
{
    // Runs from the oldest slot down, so each point is copied before it is overwritten. The whole
    // track shifts whatever length_ is, so a later, larger length finds its points in place.
    for (int i = kMaxLength; i > 0; --i) track_[static_cast<size_t>(i)] = track_[static_cast<size_t>(i - 1)];
    track_[0] = {X, Y};
    const int n = length_;
    const Point& back = track_[static_cast<size_t>(n)];

    vx_ = X - back.x;
    vy_ = Y - back.y;
    v_ = std::sqrt(vx_ * vx_ + vy_ * vy_);
    // Leaves before the divisions by n.
    if (n == 0) {
        s_ = sx_ = sy_ = 0.0;
        d_ = dx_ = dy_ = 0.0;
        return;
    }

    sx_ = X - back.x;
    sy_ = Y - back.y;
    double path = 0.0;
    double sumX = 0.0;
    double sumY = 0.0;
    for (int i = 0; i < n; ++i) {
        const Point& a = track_[static_cast<size_t>(i)];
        const Point& b = track_[static_cast<size_t>(i + 1)];
        const double ex = a.x - b.x;
        const double ey = a.y - b.y;
        path = path + std::sqrt(ex * ex + ey * ey);
        sumX = sumX + a.x;
        sumY = sumY + a.y;
    }
    // For n = 2 and x going 0, 2, 6 with y fixed, s_ is 6 / 2 = 3 and dx_ is 6 - 4 = 2.
    s_ = path / n;
    dx_ = X - sumX / n;
    dy_ = Y - sumY / n;
    d_ = std::sqrt(dx_ * dx_ + dy_ * dy_);
}

}  // namespace tavrel
