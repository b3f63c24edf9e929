// Tessaryn Loop Utility: tags AIFF and WAV loop files.
#include <cstdlib>
#include <memory>

#include "Application/ZTMainController.h"
#include "Application/ZTUIController.h"
#include "Dravune/NSDrvApplicationMain.h"

int main(int argc, char** argv)
{
    if (const int error = ZTMainController::raiseOpenFileLimit())
        return error;
    ZTUIController::install();
    const int status = NSDrvApplicationMain(argc, argv, []() -> std::unique_ptr<ui::ApplicationDelegate> {
        auto controller = std::make_unique<ZTMainController>();
        controller->awakeFromNib();
        return controller;
    });
    // A program that could not do its work says so to whoever started it.
    return ZTMainController::refusedToStart() && status == 0 ? EXIT_FAILURE : status;
}
