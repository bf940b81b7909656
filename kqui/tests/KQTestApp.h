// The one QApplication of a kqui test program, made on first use. Tests run on Qt's
// offscreen platform whatever the environment says; a program that defines
// KQ_TEST_REAL_DISPLAY (the xvfb checks) runs on the X server instead.
#pragma once

#include <cstdlib>

#include <QApplication>
#include <QColor>
#include <QImage>

// Fontconfig and D-Bus (xcb platform) keep caches they never free; not ours to report.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

inline QApplication* kqTestApp()
{
    static QApplication* s_app = [] {
#ifdef KQ_TEST_REAL_DISPLAY
        setenv("QT_QPA_PLATFORM", "xcb", 1);
#else
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
#endif
        static int argc = 1;
        static char arg0[] = "kqui_test";
        static char* argv[] = {arg0, nullptr};
        return new QApplication(argc, argv);
    }();
    return s_app;
}

// A w x h PNG of one solid colour, for synthetic skins.
inline bool kqWriteSolidPng(const QString& path, int w, int h, const QColor& colour)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(colour);
    return img.save(path, "png");
}
