#pragma once
#include <QString>

#include <iterator>
// The screens that the window tests run on, which the tests' main gives Qt's
// offscreen platform when it starts. The first, where every window opens,
// is a full-HD monitor at 100% less a task bar: the window has room there at
// its full size. The others are the work areas (the screen less its task
// bar, in the screen's own pixels) of smaller or more scaled monitors, to
// which the layout tests move the window.

struct TestScreen {
    const char* name;
    int width;
    int height;
    int dpi; // 96 is 100%
};

inline constexpr TestScreen kTestScreens[] = {
    {"1920x1080 at 100%", 1920, 1040, 96},
    {"1920x1080 at 150%", 1920, 1032, 144},
    {"1366x768 at 100%", 1366, 728, 96},
    {"1600x1000 at 200%", 1600, 952, 192},
    {"1280x1024 at 125%", 1280, 984, 120},
    {"1024x768 at 100%", 1024, 728, 96},
    {"2560x1440 at 150%", 2560, 1392, 144},
    {"3840x2160 at 200%", 3840, 2112, 192},
    // The window's size and its frame (two pixels a side offscreen), and one
    // pixel less.
    {"just the window", 1480, 833, 96},
    {"a pixel short", 1480, 832, 96},
    {"800x600 at 150%", 800, 552, 144},
};

// The platform's name of a screen: it adds its screens in the order of their
// names, and the first becomes the primary screen, so each name begins with
// the screen's place in kTestScreens.
inline QString testScreenName(const TestScreen& screen)
{
    return QString("%1 %2").arg(&screen - std::begin(kTestScreens), 2, 10, QChar('0')).arg(screen.name);
}
