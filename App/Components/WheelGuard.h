#pragma once

#include <QObject>

// Keeps the mouse wheel from changing a value control (spin box, combo box, slider) the pointer merely passes
// over while the user scrolls a screen: unless the control has the keyboard focus, the wheel scrolls the
// scroll area around it instead. Installed once on the application; scroll bars are left alone.
class WheelGuard : public QObject
{
    Q_OBJECT

public:
    explicit WheelGuard(QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;
};
