#pragma once
// The entry of a themed application: makes the application object with the delegate, runs
// the event loop until the program quits and answers its exit status.
#include "UI/ApplicationDelegate.h"

int NSDrvApplicationMain(int argc, char** argv, ui::ApplicationDelegate* delegate);
