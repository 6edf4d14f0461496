#pragma once

#include <QLabel>
#include <QString>
#include <QTextDocument>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace QuilletTest {

// The descendant of `parent` named `name`, or null.
template <typename T = QWidget> T* child(const QWidget& parent, const char* name)
{
    return parent.findChild<T*>(QString::fromLatin1(name));
}

// The same for a descendant the test relies on: a missing one is a failure of its own.
template <typename T = QWidget> T* expectedChild(const QWidget& parent, const char* name)
{
    auto* widget = child<T>(parent, name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// The text of the label named `name`; a missing label reads as "<no name>", so the comparison fails.
inline QString labelText(const QWidget& parent, const char* name)
{
    const auto* label = child<QLabel>(parent, name);
    return label ? label->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

// The widgets that are not hidden, in the order a grid shows them: by row, then by column.
inline std::vector<QWidget*> inGridOrder(const QList<QWidget*>& widgets)
{
    std::vector<QWidget*> shown;
    for (auto* widget : widgets)
        if (!widget->isHidden())
            shown.push_back(widget);
    std::sort(shown.begin(), shown.end(),
        [](const QWidget* a, const QWidget* b) { return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x(); });
    return shown;
}

// Whether `widget` exists and would show while `top` shows.
inline bool shown(const QWidget* widget, const QWidget* top)
{
    return widget && widget->isVisibleTo(top);
}

// What the widget's tooltip reads as on screen, rich text or not.
inline QString toolTipText(const QWidget& widget)
{
    QTextDocument document;
    if (Qt::mightBeRichText(widget.toolTip()))
        document.setHtml(widget.toolTip());
    else
        document.setPlainText(widget.toolTip());
    return document.toPlainText();
}

} // namespace QuilletTest
