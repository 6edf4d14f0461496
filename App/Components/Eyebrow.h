#pragma once

#include "Model/Translator.h"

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
    // Shows the title again through the translator, as after a language switch.
    void refresh();

    static QFont eyebrowFont(QFont base);
    // Translation first, then upper-casing.
    static QString displayedText(std::string_view englishTitle, const Translator& translate);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_englishTitle;
    Translator m_translate;
};
