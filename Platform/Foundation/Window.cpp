#include "Foundation/Window.h"

namespace foundation {

Window::~Window() = default;

} // namespace foundation
