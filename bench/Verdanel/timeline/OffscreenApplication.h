#pragma once
// The application object the timeline benchmarks draw with: Qt's offscreen platform unless
// another is asked for, made once.
#include <cstdlib>

#include <QGuiApplication>

inline QGuiApplication& offscreenApplication()
{
    static int argc = 1;
    static char name[] = "timeline-benchmark";
    static char* argv[] = { name, nullptr };
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication instance(argc, argv);
    return instance;
}
