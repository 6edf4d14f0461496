#include "Components/WheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

// The value control `widget` belongs to (itself or the control that holds it, like a spin box's field).
QWidget* valueControl(QWidget* widget)
{
    for (QWidget* candidate = widget; candidate && !candidate->isWindow(); candidate = candidate->parentWidget()) {
        if (qobject_cast<QScrollBar*>(candidate))
            return nullptr;
        if (qobject_cast<QAbstractSpinBox*>(candidate) || qobject_cast<QComboBox*>(candidate)
            || qobject_cast<QAbstractSlider*>(candidate))
            return candidate;
    }
    return nullptr;
}

} // namespace

WheelGuard::WheelGuard(QObject* parent) : QObject(parent) { }

bool WheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel || !watched->isWidgetType())
        return false;
    QWidget* control = valueControl(static_cast<QWidget*>(watched));
    if (!control || control->hasFocus())
        return false;
    // Hand the turn to the nearest scroll area, as if the control were not there.
    for (QWidget* ancestor = control->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(ancestor)) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            QScrollBar* bar = wheel->angleDelta().y() != 0 ? area->verticalScrollBar() : area->horizontalScrollBar();
            QCoreApplication::sendEvent(bar, event);
            break;
        }
    }
    return true;
}
