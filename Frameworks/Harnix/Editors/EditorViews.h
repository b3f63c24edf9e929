#pragma once
// The small pieces with which editors add views of their own: the view
// information of a visible, clickable view, and the check on a view just made.
#include "Strennic/Core/GSysMemoryException.h"
#include "Strennic/Views/GView.h"

namespace editorviews {

inline GView::TInfo Info(long id, long x, long y, long width, long height, bool tracking = true, bool visible = true)
{
    GView::TInfo info;
    CREATE_INFO(info, id, x, y, width, height, visible, tracking, true, true, false, false);
    return info;
}

// The view, or GSysMemoryException when it could not be made.
template <typename T> T* Made(T* view)
{
    if (!view)
        throw GSysMemoryException();
    return view;
}

} // namespace editorviews
