#pragma once

#include "Common/Translator.h"

#include <QWidget>

// The "On this computer" badge: a desktop-computer symbol and the translated title, 11 pt medium, in the palette's
// green on a capsule of the same green at 8 % opacity. Read by assistive technologies as its title.
class LocalBadge : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char* englishTitle = "On this computer";
    static constexpr const char* symbol = "desktopcomputer";
    static constexpr int horizontalPadding = 11;
    static constexpr int verticalPadding = 6;
    static constexpr int iconSpacing = 5;
    static constexpr double capsuleOpacity = 0.08;

    explicit LocalBadge(Translator translate = identityTranslator(), QWidget* parent = nullptr);

    // The title as shown now.
    QString title() const { return m_title; }
    // Shows the title again through the translator, as after a language switch.
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    double iconEdge() const;

    Translator m_translate;
    QString m_title;
};
