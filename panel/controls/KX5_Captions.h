#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace tavrel {

// The caption lines of a button, a panel or a target gauge: a list of text
// lines that tells its control whenever it changes, so that a change in place
// (adding, deleting, replacing, clearing) repaints the control at once.
class TKX5_Captions {
public:
    TKX5_Captions() = default;
    TKX5_Captions(std::initializer_list<std::string> lines) : lines_(lines) {}
    TKX5_Captions(const TKX5_Captions&) = delete;
    TKX5_Captions& operator=(const TKX5_Captions&) = delete;

    int Count() const { return static_cast<int>(lines_.size()); }
    // Line i; "" for an index outside the list.
    std::string Line(int i) const;
    const std::vector<std::string>& Lines() const { return lines_; }

    void Add(std::string line);
    // Out-of-range indexes change nothing.
    void Insert(int i, std::string line);
    void Delete(int i);
    void SetLine(int i, std::string line);
    void Clear();
    // Replaces every line with a copy of the given ones: one notification.
    void Assign(const std::vector<std::string>& lines);
    // The same with another list's lines, so that later changes to that list
    // do not reach this one; no list clears this one.
    void Assign(const TKX5_Captions* list);

    // Called after every change; the owning control sets it.
    std::function<void()> OnChange;

private:
    void Changed() const;

    std::vector<std::string> lines_;
};

}  // namespace tavrel
