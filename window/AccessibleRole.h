#pragma once
#include <QAccessible>

class QWidget;

// Gives a plain widget the role that assistive technology is to know it by.
// Qt reports a widget by its class: the window (a plain QWidget) as a filler
// that a screen reader does not announce as a window, a picture as the same,
// a panel (a QFrame) as a frame, the role of a window of its own. The widget
// keeps Qt's own interface in every other respect: its name (from its
// accessible name or its caption), its states and its children. It may be
// given before or after the widget's accessible name.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);
