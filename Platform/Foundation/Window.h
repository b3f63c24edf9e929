#pragma once
// What code below the user interface may ask of an application window. The
// user interface layer supplies the real windows; tests supply doubles.
#include "Foundation/Object.h"
#include "Foundation/Rect.h"

namespace foundation {

class Window : public Object {
public:
    ~Window() override;

    virtual Rect frame() const = 0;
    virtual void close() = 0;
    // Takes the window off the screen without closing it.
    virtual void orderOut(const Object* sender) = 0;
    virtual void orderFront(const Object* sender) = 0;
};

} // namespace foundation
