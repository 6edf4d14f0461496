/*
 * Keeps the English title as the source and derives the shown text from it whenever the title or
 * the language changes. The constructor, setEnglishTitle() and changeEvent() all go through
 * refresh(). Size hints and painting share accentRise(), so the height added for tall accents is
 * the height the text is moved down by.
 */
#include "Components/Eyebrow.h"

#include "Components/Accessibility.h"
#include "Components/Palette.h"
#include "Components/ViewStyle.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

// An empty translator is replaced by the identity one.
Eyebrow::Eyebrow(std::string englishTitle, Translator translate, QWidget* parent)
    : QLabel(parent)
    , m_englishTitle(std::move(englishTitle))
    , m_translate(translate ? std::move(translate) : identityTranslator())
{
    setObjectName(QStringLiteral("eyebrow"));
    Accessibility::present(this, Accessibility::Presentation::heading);
    setTextFormat(Qt::PlainText);
    setFont(eyebrowFont(font()));
    refresh();
}

void Eyebrow::setEnglishTitle(std::string englishTitle)
{
    m_englishTitle = std::move(englishTitle);
    refresh();
}

void Eyebrow::refresh()
{
    setText(displayedText(m_englishTitle, m_translate));
}

QFont Eyebrow::eyebrowFont(QFont base)
{
    QFont font = ViewStyle::pixelFont(base, 10, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    return font;
}

QString Eyebrow::displayedText(std::string_view englishTitle, const Translator& translate)
{
    // The translator gets the title in its original case; upper-casing first would hand it a
    // different string to look up.
    auto translated = translate ? translate(englishTitle) : std::string(englishTitle);
    // QString::toUpper follows Unicode's default case mapping, not the current locale.
    return QString::fromStdString(translated).toUpper();
}

int Eyebrow::accentRise() const
{
    const QFontMetrics metrics(font());
    // The ink's top is negative above the baseline: a top of -12 with an ascent of 10 gives 2,
    // while -8 gives -2, raised to 0.
    return std::max(0, -metrics.tightBoundingRect(text()).top() - metrics.ascent());
}

QSize Eyebrow::sizeHint() const
{
    return QLabel::sizeHint() + QSize(0, accentRise());
}

QSize Eyebrow::minimumSizeHint() const
{
    return QLabel::minimumSizeHint() + QSize(0, accentRise());
}

void Eyebrow::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        refresh();
}

void Eyebrow::paintEvent(QPaintEvent*)
{
    // QLabel would paint in the full text colour; the eyebrow uses the secondary one.
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(Palette::secondaryForeground(palette()));
    // Without this shift the accents would be cut off at the widget's upper edge.
    painter.drawText(contentsRect().adjusted(0, accentRise(), 0, 0), static_cast<int>(alignment()), text());
}
