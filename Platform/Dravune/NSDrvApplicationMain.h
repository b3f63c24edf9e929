#pragma once
// The entry of a themed application: makes the application object, has the program load its
// main interface (which makes the delegate, its menus and whatever else the program wires up
// before launching), runs the event loop until the program quits and answers its exit status.
#include <functional>
#include <memory>

#include "UI/Application/ApplicationDelegate.h"

// loadMainInterface runs once the application object exists; the delegate it answers (it may be
// null) serves until the event loop has ended and goes before the application object.
using NSDrvMainInterfaceLoader = std::function<std::unique_ptr<ui::ApplicationDelegate>()>;

int NSDrvApplicationMain(int argc, char** argv, const NSDrvMainInterfaceLoader& loadMainInterface);
