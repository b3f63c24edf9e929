#pragma once
// The holds a container interface object keeps on its elements' interface
// objects: one retain per hold, given back by release() or when the holds go.
// Releasing what was never held does nothing, so a hold is never given back twice.
#include <cstddef>
#include <vector>

#include "Foundation/Object.h"

namespace foundation {

class ChildHolds {
public:
    ChildHolds() = default;
    ChildHolds(const ChildHolds&) = delete;
    ChildHolds& operator=(const ChildHolds&) = delete;
    ~ChildHolds();

    void hold(const Object* child);
    // Gives back one hold on the child; false when none was held.
    bool release(const Object* child);
    // Takes one hold off the child without releasing it: the caller now owns that retain.
    bool transfer(const Object* child);
    void releaseAll();

    std::size_t count(const Object* child) const;
    std::size_t size() const noexcept { return m_children.size(); }

private:
    std::vector<const Object*> m_children;
};

} // namespace foundation
