/*
 * Sends a beep to the installed handler, else to Qt once an application object exists; with
 * neither, the call does nothing.
 */
#include "UI/Desktop/SystemBeep.h"

#include <QApplication>

namespace ui {

namespace {

std::function<void()>& handler()
{
    static std::function<void()> installed;
    return installed;
}

} // namespace

void SystemBeep::beep()
{
    if (handler())
        handler()();
    else if (QCoreApplication::instance())
        QApplication::beep();
}

std::function<void()> SystemBeep::setHandler(std::function<void()> newHandler)
{
    return std::exchange(handler(), std::move(newHandler));
}

} // namespace ui
