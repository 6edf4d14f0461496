#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>

#include <string_view>

class QFrame;
class QLabel;
class QWidget;

// Small pieces shared by the workspace's cards: fonts by point size, text colours, symbol images and
// dividers.
namespace WorkspaceStyle {

// Sizes in logical pixels, the unit of every other measure of the workspace.
QFont font(const QFont& base, double size, QFont::Weight weight = QFont::Normal);
// The platform's serif face at the given size.
QFont serifFont(const QFont& base, double size, QFont::Weight weight = QFont::Normal);
QFont monospacedFont(double size);

// Draws the widget's text in the palette's secondary colour; called again on every sync, so it follows
// a palette change.
void useSecondaryColour(QWidget* widget);
void useColour(QWidget* widget, const QColor& colour);

// The symbol in `colour` on a transparent square of `size` px; an empty pixmap when the symbol is not mapped.
QPixmap symbolPixmap(std::string_view symbol, const QColor& colour, double size, qreal devicePixelRatio = 1.0);
QIcon symbolIcon(std::string_view symbol, const QColor& colour, double size);
// A label showing only the symbol, hidden from assistive technologies.
QLabel* symbolLabel(std::string_view symbol, const QColor& colour, double size, QWidget* parent = nullptr);

QFrame* divider(QWidget* parent = nullptr);

} // namespace WorkspaceStyle
