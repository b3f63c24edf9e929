/*
 * Keeps one list entry per retain, so a child held twice appears twice. release() goes through
 * transfer(), which removes the newest entry, and gives the retain back only if there was one.
 * Null is never stored.
 */
#include "Foundation/ChildHolds.h"

#include <algorithm>

namespace foundation {

ChildHolds::~ChildHolds() { releaseAll(); }

void ChildHolds::hold(const Object* child)
{
    if (!child)
        return;
    m_children.push_back(child);
    child->retain();
}

bool ChildHolds::transfer(const Object* child)
{
    auto found = std::find(m_children.rbegin(), m_children.rend(), child);
    if (!child || found == m_children.rend())
        return false;
    // A reverse iterator's base() lies one past its element: for a in [a, b, a], found.base() is
    // the end, and stepping once more gives index 2.
    m_children.erase(std::next(found).base());
    return true;
}

bool ChildHolds::release(const Object* child)
{
    if (!transfer(child))
        return false;
    child->release();
    return true;
}

void ChildHolds::releaseAll()
{
    // Releasing may destroy a child whose own teardown reaches back here: empty the list first.
    std::vector<const Object*> children;
    children.swap(m_children);
    for (const Object* child : children)
        child->release();
}

std::size_t ChildHolds::count(const Object* child) const
{
    return static_cast<std::size_t>(std::count(m_children.begin(), m_children.end(), child));
}

} // namespace foundation
