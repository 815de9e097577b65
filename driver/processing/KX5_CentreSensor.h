#pragma once

#include "shared/ShareVarPoly.h"
#include "shared/TObject.h"

#include <array>

namespace tavrel {

// How long a touch has rested near the centre of the sensor. Positions run
// -1..1 around the centre and are quantised to steps of 0.1; the centre zone
// is -0.5 < X, Y < 0.5. Over a window of Rate samples, a sample counts as
// still when it lies in the zone and the path travelled over the window is at
// least twice the straight distance covered (a finger at rest or trembling,
// not one moving across). Every Rate + 1 samples the run of still samples, in
// units of Rate, goes out as Centre/StillTime.
class TKX5_CentreSensor final : public TObject {
public:
    static constexpr int kHistory = 3016;
    static constexpr int kMinRate = 10;
    static constexpr int kMaxRate = 50;

    TKX5_CentreSensor();

    int GetRate() const { return rate_; }
    void SetRate(int value);  // 10..50: the window length and the publishing period

    void Input(TObject* Sender, float X, float Y);
    void Init();

    int StillRun() const { return stillRun_; }
    int StillTime() const { return stillTime_; }
    int PathSum() const { return pathSum_; }
    int Count() const { return count_; }

private:
    struct Entry {
        int qx = 0;
        int qy = 0;
        bool inside = false;
        int step = 0;
    };

    void RemoveFromHistory();
    void AddToHistory(float X, float Y);

    int rate_ = kMaxRate;
    int window_ = kMaxRate;
    std::array<Entry, kHistory> history_{};
    int count_ = 0;
    int write_ = 0;
    int newest_ = 0;
    int oldest_ = 0;
    int removed_ = 0;
    int pathSum_ = 0;
    int stillRun_ = 0;
    int samples_ = 0;
    int stillTime_ = 0;

    TShareVarPoly poly_;
    TShareVarBase* varStillTime_ = nullptr;
};

}  // namespace tavrel
