// Tessaryn Loop Utility: tags AIFF and WAV loop files.
#include <memory>

#include "Application/ZTMainController.h"
#include "Application/ZTUIController.h"
#include "Dravune/NSDrvApplicationMain.h"

int main(int argc, char** argv)
{
    if (const int error = ZTMainController::raiseOpenFileLimit())
        return error;
    ZTUIController::install();
    return NSDrvApplicationMain(argc, argv, []() -> std::unique_ptr<ui::ApplicationDelegate> {
        auto controller = std::make_unique<ZTMainController>();
        controller->awakeFromNib();
        return controller;
    });
}
