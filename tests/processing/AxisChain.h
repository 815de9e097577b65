#pragma once

// The packet path of the driver form from the splitter down to both peak
// finders, wired by the host form's handlers and set as the form sets it:
// history Scaler 2, Rate 44, HistoryTime 60; time spread (History 2), spread
// (0.3), slope removal, edge sensitiser and normaliser (Mode 4) inactive;
// convolution and peak finders active with de-wiggle 0.5.
//
// Used by the golden run and by the benchmark: the processing tests' own
// statement of the chain. The host form holds the same wiring and is held to
// the same golden peaks by its own test.

#include "driver/processing/KX5_ConvolveExp.h"
#include "driver/processing/KX5_Deslope.h"
#include "driver/processing/KX5_EdgeSensitize.h"
#include "driver/processing/KX5_Grapher.h"
#include "driver/processing/KX5_HistoryB.h"
#include "driver/processing/KX5_Normalise.h"
#include "driver/processing/KX5_PacketSplitter.h"
#include "driver/processing/KX5_ProcDualPeak.h"
#include "driver/processing/KX5_Spread.h"
#include "driver/processing/KX5_TimeSpread.h"

#include <functional>
#include <memory>

namespace tavrel::test {

struct AxisStages {
    std::unique_ptr<TKX5_HistoryB> history = std::make_unique<TKX5_HistoryB>();
    TKX5_Grapher grapher;
    TKX5_TimeSpread timeSpread;
    TKX5_Spread spread;
    TKX5_Deslope deslope;
    TKX5_ConvolveExp convolve;
    TKX5_EdgeSensitize edge;
    TKX5_Normalise normalise;
    TKX5_ProcDualPeak peaks;

    AxisStages(TObject* form, int channel, bool allActive)
    {
        history->SetScaler(2.0f);
        history->SetRate(44);
        history->SetHistoryTime(60);
        grapher.SetChannel(channel);
        timeSpread.SetHistory(2);
        spread.SetSpread(0.3f);
        normalise.SetMode(4);
        peaks.SetActive(true);
        peaks.SetDeWiggleOuter(0.5f);
        peaks.SetDeWiggleInner(0.5f);
        convolve.SetActive(true);
        if (allActive) {
            timeSpread.SetActive(true);
            spread.SetActive(true);
            deslope.SetActive(true);
            edge.SetActive(true);
            normalise.SetActive(true);
        }
        history->OnOutput = [this, form](TObject*, int n, const float* d) {
            grapher.Input(form, n, d);
            timeSpread.Input(form, n, d);
        };
        timeSpread.OnOutput = [this, form](TObject*, int n, const float* d) { spread.Input(form, n, d); };
        spread.OnOutput = [this, form](TObject*, int n, const float* d) { deslope.Input(form, n, d); };
        deslope.OnOutput = [this, form](TObject*, int n, const float* d) { convolve.Input(form, n, d); };
        convolve.OnOutput = [this, form](TObject*, int n, const float* d) { edge.Input(form, n, d); };
        edge.OnOutput = [this, form](TObject*, int n, const float* d) { normalise.Input(form, n, d); };
        normalise.OnOutput = [this, form](TObject*, int n, const float* d) { peaks.Input(form, n, d); };
    }
};

struct AxisChain : TObject {
    TKX5_PacketSplitter splitter;
    AxisStages x;
    AxisStages y;
    // Runs after both axes, where the fusion would.
    std::function<void(int n)> onRaw;

    explicit AxisChain(bool allActive = false) : x(this, 0, allActive), y(this, 1, allActive)
    {
        splitter.OnRawX = [this](TObject*, int n, const uint8_t* d) { x.history->Input(this, n, d); };
        splitter.OnRawY = [this](TObject*, int n, const uint8_t* d) { y.history->Input(this, n, d); };
        splitter.OnRaw = [this](TObject*, int n, const uint8_t*) {
            if (onRaw) {
                onRaw(n);
            }
        };
    }

    void Input(int n, const uint8_t* data) { splitter.Input(this, n, data); }
};

}  // namespace tavrel::test
