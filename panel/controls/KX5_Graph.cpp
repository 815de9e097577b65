/*
 * Shows a series of numbers as stacked TKX5_GraphItem rows. Input sizes the stack through
 * SetLength and then hands each row its value, while SetMin and SetMax pass range changes on. The
 * rows are child widgets of the graph, and rows_ keeps them in order from the top.
 */
#include "panel/controls/KX5_Graph.h"

#include "panel/controls/ControlGeometry.h"
#include "panel/controls/KX5_GraphItem.h"

#include <cmath>

namespace tavrel {

TKX5_Graph::TKX5_Graph(QWidget* parent) : QWidget(parent)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::Button));
    setPalette(p);
    setAutoFillBackground(true);
}

void TKX5_Graph::SetMin(float value)
{
    if (std::fabs(min_ - value) < kGraphStep) return;
    min_ = value;
    for (TKX5_GraphItem* row : rows_) row->SetMin(value);
}

void TKX5_Graph::SetMax(float value)
{
    if (std::fabs(max_ - value) < kGraphStep) return;
    max_ = value;
    for (TKX5_GraphItem* row : rows_) row->SetMax(value);
}

TKX5_GraphItem* TKX5_Graph::Item(int i) const
{
    if (i < 0 || i >= Length()) return nullptr;
    return rows_[static_cast<size_t>(i)];
}

void TKX5_Graph::SetLength(int n)
{
    if (n < 1) n = 0;
    if (n > kMaxLength) n = kMaxLength;
    if (n == Length()) return;
    while (Length() > n) {
        // A pointer that Item gave out for this row is invalid from here on.
        delete rows_.back();
        rows_.pop_back();
    }
    while (Length() < n) {
        auto* row = new TKX5_GraphItem(this);
        row->SetMin(min_);
        row->SetMax(max_);
        rows_.push_back(row);
    }
    ReSize();
    // A child added to a visible parent stays hidden until shown; ReSize has run before, so new
    // rows appear in place.
    for (TKX5_GraphItem* row : rows_) row->show();
    update();
}

void TKX5_Graph::Input(TObject*, int Count, const float* Values)
{
    if (Count == 0 || !Values) return;
    SetLength(Count);
    // The bound is Length(), not Count: a Count of 5000 reads only the first 4096 values.
    for (int i = 0; i < Length(); ++i) rows_[static_cast<size_t>(i)]->SetPosition(Values[i]);
}

void TKX5_Graph::Reset(TObject*) {}

void TKX5_Graph::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ReSize();
}

void TKX5_Graph::ReSize()
{
    const std::vector<TKX5_Bounds> bounds = GraphRowLayout(width(), height(), Length());
    for (size_t i = 0; i < bounds.size(); ++i)
        rows_[i]->setGeometry(bounds[i].Left, bounds[i].Top, std::max(bounds[i].Width, 0), std::max(bounds[i].Height, 0));
}

}  // namespace tavrel
