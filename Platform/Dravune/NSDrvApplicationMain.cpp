#include "Dravune/NSDrvApplicationMain.h"

#include "UI/Application.h"

int NSDrvApplicationMain(int argc, char** argv, ui::ApplicationDelegate* delegate)
{
    ui::Application::setDelegate(delegate);
    ui::Application application(argc, argv);
    const int status = application.run();
    ui::Application::setDelegate(nullptr);
    return status;
}
