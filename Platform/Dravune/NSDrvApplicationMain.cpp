/*
 * Runs the application from start to exit status; the delegate is unset before it is destroyed, so
 * the application object is not left pointing at a deleted one.
 */
#include "Dravune/NSDrvApplicationMain.h"

#include "UI/Application/Application.h"

int NSDrvApplicationMain(int argc, char** argv, const NSDrvMainInterfaceLoader& loadMainInterface)
{
    ui::Application application(argc, argv);
    std::unique_ptr<ui::ApplicationDelegate> delegate = loadMainInterface ? loadMainInterface() : nullptr;
    ui::Application::setDelegate(delegate.get());
    const int status = application.run();
    ui::Application::setDelegate(nullptr);
    delegate.reset();
    return status;
}
