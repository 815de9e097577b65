/*
 * Keeps a control's caption lines and reports edits to it. An edit changes the vector first and
 * then calls OnChange once, so the callback already sees the new lines; an index out of range
 * returns before either step.
 */
#include "panel/controls/KX5_Captions.h"

namespace tavrel {

std::string TKX5_Captions::Line(int i) const
{
    if (i < 0 || i >= Count()) return {};
    return lines_[static_cast<size_t>(i)];
}

void TKX5_Captions::Add(std::string line)
{
    lines_.push_back(std::move(line));
    Changed();
}

void TKX5_Captions::Insert(int i, std::string line)
{
    // An index equal to Count() is valid here and appends.
    if (i < 0 || i > Count()) return;
    lines_.insert(lines_.begin() + i, std::move(line));
    Changed();
}

void TKX5_Captions::Delete(int i)
{
    if (i < 0 || i >= Count()) return;
    lines_.erase(lines_.begin() + i);
    Changed();
}

void TKX5_Captions::SetLine(int i, std::string line)
{
    if (i < 0 || i >= Count()) return;
    lines_[static_cast<size_t>(i)] = std::move(line);
    Changed();
}

void TKX5_Captions::Clear()
{
    lines_.clear();
    Changed();
}

void TKX5_Captions::Assign(const std::vector<std::string>& lines)
{
    lines_ = lines;
    Changed();
}

void TKX5_Captions::Assign(const TKX5_Captions* list)
{
    if (list)
        Assign(list->Lines());
    else
        Clear();
}

void TKX5_Captions::Changed() const
{
    // Calling an empty std::function would throw.
    if (OnChange) OnChange();
}

}  // namespace tavrel
