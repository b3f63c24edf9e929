#pragma once
// The application object of the benchmarks that draw or lay out text: Qt's offscreen platform unless
// another is asked for, made once.
#include <cstdlib>

#include <QGuiApplication>

inline QGuiApplication& offscreenApplication()
{
    static int argc = 1;
    static char name[] = "tessaryn-benchmark";
    static char* argv[] = { name, nullptr };
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication instance(argc, argv);
    return instance;
}
