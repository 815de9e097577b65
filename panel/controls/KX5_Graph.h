#pragma once

#include "shared/TObject.h"

#include <QWidget>

#include <vector>

namespace tavrel {

class TKX5_GraphItem;

// A series of values as a stack of rows, one row per value, each with a
// marker between the graph's Min and Max. The rows come and go with the
// number of values.
class TKX5_Graph : public QWidget {
public:
    explicit TKX5_Graph(QWidget* parent = nullptr);

    float Min() const { return min_; }
    float Max() const { return max_; }
    // A change below 0.001 leaves the rows untouched.
    void SetMin(float value);
    void SetMax(float value);

    // More rows than this could never be told apart; a count from shared
    // memory beyond it would only exhaust memory.
    static constexpr int kMaxLength = 4096;

    int Length() const { return static_cast<int>(rows_.size()); }
    // Creates or destroys rows from the end; below 1 removes them all, above
    // kMaxLength keeps that many. New rows show the value 0 until their first
    // value arrives.
    void SetLength(int n);
    TKX5_GraphItem* Item(int i) const;

    // A new series of count values: the rows follow the count (a negative
    // one removes them all and reads nothing), then each row takes its value.
    // Count 0 or no values change nothing.
    void Input(TObject* Sender, int Count, const float* Values);
    void Reset(TObject* Sender);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ReSize();

    float min_ = 0.0f;
    float max_ = 100.0f;
    std::vector<TKX5_GraphItem*> rows_;
};

}  // namespace tavrel
