// Tessaryn Host: a small host for the effect editing, browser, search and recording interfaces,
// over songs it opens and saves.
#include <memory>

#include "Dravune/NSDrvApplicationMain.h"
#include "Host/HostController.h"

int main(int argc, char** argv)
{
    return NSDrvApplicationMain(argc, argv, []() -> std::unique_ptr<ui::ApplicationDelegate> {
        auto controller = std::make_unique<HostController>();
        controller->buildMainMenu();
        return controller;
    });
}
