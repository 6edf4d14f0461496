#pragma once

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <functional>
#include <string_view>

class QFrame;
class QLabel;
class QToolButton;
class QWidget;

// Small pieces shared by the screens: fonts, text colours, plain labels, symbol images and dividers.
namespace ViewStyle {

// `base` at a text size in logical pixels, the unit of every measure of the screens.
QFont pixelFont(const QFont& base, double size, QFont::Weight weight = QFont::Normal);
// The platform's serif face in the size and weight of `font`.
QFont serif(QFont font);
// The platform's serif face at the given size in pixels.
QFont serifFont(const QFont& base, double size, QFont::Weight weight = QFont::Normal);
// The platform's fixed-pitch face at the given size in pixels.
QFont monospacedFont(double size);

// A label named `objectName` that shows its text as plain text, never as markup.
QLabel* plainLabel(const QString& objectName, QWidget* parent);

// Sets the label's text only when it differs, so a sync that changes nothing does not lay the screen out again.
void setTextIfChanged(QLabel* label, const QString& text);

// `text` with "&" shown as itself instead of taken as a mnemonic marker, for button and group titles.
QString literalText(QString text);
// A tooltip that shows `text` as it is: tooltips take anything that looks like markup as rich text, so such a
// text (a file name such as "<b>x</b>.pdf") is escaped.
void setPlainToolTip(QWidget* widget, const QString& text);

// Draws the widget's text in the palette's secondary colour; called again on every sync, so it follows
// a palette change.
void useSecondaryColour(QWidget* widget);
// For a view's changeEvent: when `event` announces a new palette, calls `sync` once that palette has reached
// every child of `owner` (the next turn of the event loop), so colours made from a parent's palette are made
// from the new one. Other events are ignored.
void syncAfterPaletteChange(QWidget* owner, const QEvent* event, std::function<void()> sync);
// The colour of the widget's window and button text (the workspace's labels and buttons).
void useColour(QWidget* widget, const QColor& colour);
// The colour of the widget's window and editable text (the other screens' labels).
void useTextColour(QWidget* widget, const QColor& colour);

// How a symbol image's edge in device pixels is found at a fractional scale: the workspace rounds up, the other
// screens round to the nearest pixel.
enum class PixelRounding { up, nearest };

// The symbol in `colour` on a transparent square of `size` px; an empty pixmap when the symbol is not mapped.
QPixmap symbolPixmap(std::string_view symbol,
    const QColor& colour,
    double size,
    qreal devicePixelRatio = 1.0,
    PixelRounding rounding = PixelRounding::up);
QIcon symbolIcon(std::string_view symbol, const QColor& colour, double size);
// A label showing only the symbol, hidden from assistive technologies.
QLabel* symbolLabel(std::string_view symbol, const QColor& colour, double size, QWidget* parent = nullptr);

QFrame* divider(QWidget* parent = nullptr);

// A borderless button for a 10 px symbol in a row (move, remove), named `objectName`, reached by Tab and click.
QToolButton* rowButton(const char* objectName, QWidget* parent);

// The opacity of the least prominent text, such as dates.
constexpr double tertiaryOpacity = 0.35;

// Steps of a progress bar; enough that a long run still moves it.
constexpr int progressSteps = 1000;
// The bar value of `fraction` out of `steps`; a fraction beyond 0...1 is clamped, one that is not finite shows 0.
int progressValue(double fraction, int steps);

} // namespace ViewStyle
