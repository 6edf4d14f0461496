#pragma once

#include "Common/Translator.h"

#include <QLabel>

#include <string>

// The small heading above a section: the English title, translated when shown and then upper-cased
// (locale-independently), in a 10 pt semibold font with 1.6 px letter spacing and the secondary text colour.
// Presents itself as a heading to assistive technologies.
class Eyebrow : public QLabel
{
    Q_OBJECT

public:
    explicit Eyebrow(std::string englishTitle, Translator translate = identityTranslator(), QWidget* parent = nullptr);

    const std::string& englishTitle() const noexcept { return m_englishTitle; }
    // A title that changes with what it heads (a count); shown at once.
    void setEnglishTitle(std::string englishTitle);
    // Shows the title again through the translator, as after a language switch.
    void refresh();

    static QFont eyebrowFont(QFont base);

    // Tall enough for accents on capitals ("MÁS", "DÍA"), which rise above the font's ascent.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // How far the text's ink rises above the font's ascent; 0 for most texts.
    int accentRise() const;
    // Translation first, then upper-casing.
    static QString displayedText(std::string_view englishTitle, const Translator& translate);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_englishTitle;
    Translator m_translate;
};
