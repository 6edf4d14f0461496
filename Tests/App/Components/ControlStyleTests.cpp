#include "Components/ControlStyle.h"

#include "App/Support/WidgetRendering.h"
#include "Components/Palette.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The program's two appearances as a card shows them: the dark one has the card (#1E1E1E) and window (#2D2D2D)
// that left Fusion's outlines at about 1.2:1; the accent is the window's highlight.
QPalette programPalette(Palette::Appearance appearance)
{
    QPalette palette = WidgetRendering::lightPalette();
    if (appearance == Palette::Appearance::dark) {
        palette = QPalette(QColor(232, 232, 232), QColor(45, 45, 45), QColor(72, 72, 72), QColor(20, 20, 20),
            QColor(35, 35, 35), QColor(232, 232, 232), QColor(255, 255, 255), QColor(30, 30, 30), QColor(45, 45, 45));
        palette.setColor(QPalette::Button, QColor(53, 53, 53));
    }
    palette.setColor(QPalette::Highlight, Palette::accent().resolved(appearance));
    return palette;
}

// A card (the palette's base colour) holding one of each control, all drawn by `style`.
struct Controls
{
    QWidget card;
    QLineEdit* field = new QLineEdit(&card);
    QCheckBox* box = new QCheckBox(QStringLiteral("I reviewed these names"), &card);
    QPushButton* button = new QPushButton(QStringLiteral("Choose folder…"), &card);
    QComboBox* picker = new QComboBox(&card);
    QSpinBox* stepper = new QSpinBox(&card);
    QPushButton* selected = new QPushButton(QStringLiteral("Generate"), &card);
    QPushButton* other = new QPushButton(QStringLiteral("Read"), &card);

    Controls(QStyle& style, const QPalette& palette)
    {
        auto* layout = new QVBoxLayout(&card);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(12);
        picker->addItems({QStringLiteral("Keep original case"), QStringLiteral("lowercase")});
        auto* segments = new QHBoxLayout;
        segments->setSpacing(0);
        auto* group = new QButtonGroup(&card);
        for (auto* segment : {selected, other}) {
            segment->setCheckable(true);
            group->addButton(segment);
            segments->addWidget(segment);
        }
        selected->setChecked(true);
        for (QWidget* widget : std::initializer_list<QWidget*>{field, box, button, picker, stepper})
            layout->addWidget(widget);
        layout->addLayout(segments);
        card.setStyle(&style);
        for (auto* child : card.findChildren<QWidget*>())
            child->setStyle(&style);
        card.setPalette(palette);
        card.resize(360, card.sizeHint().height());
        card.ensurePolished();
        card.layout()->activate();
    }

    QImage image() const
    {
        QImage drawn(card.size(), QImage::Format_ARGB32);
        drawn.fill(card.palette().color(QPalette::Base));
        const_cast<QWidget&>(card).render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        return drawn;
    }
};

// The strongest contrast against `against` among the pixels of the widget's left edge at mid-height: where its
// outline is.
double edgeContrast(const QImage& image, const QWidget& widget, const QColor& against)
{
    const QRect place = widget.geometry();
    const int y = place.center().y();
    double best = 1;
    for (int x = place.left(); x < place.left() + 3; ++x)
        best = std::max(best, ControlStyle::contrast(image.pixelColor(x, y), against));
    return best;
}

class ControlStyleAppearance : public testing::TestWithParam<Palette::Appearance>
{
};

TEST_P(ControlStyleAppearance, outlinesAndTheSelectedSegmentReadAtThreeToOne)
{
    ControlStyle style;
    const QPalette palette = programPalette(GetParam());
    Controls controls(style, palette);
    const QImage image = controls.image();
    const QColor card = palette.color(QPalette::Base);

    for (const auto& [name, widget] : std::initializer_list<std::pair<const char*, QWidget*>>{{"field", controls.field},
             {"box", controls.box}, {"button", controls.button}, {"picker", controls.picker},
             {"stepper", controls.stepper}, {"segment", controls.other}})
        EXPECT_GE(edgeContrast(image, *widget, card), 3.0) << name;

    // The selected segment stands apart from the other, and its title from its fill.
    const QRect selected = controls.selected->geometry();
    const QRect other = controls.other->geometry();
    const QColor selectedFill = image.pixelColor(selected.left() + 4, selected.top() + 4);
    const QColor otherFill = image.pixelColor(other.left() + 4, other.top() + 4);
    EXPECT_GE(ControlStyle::contrast(selectedFill, otherFill), 3.0)
        << selectedFill.name().toStdString() << " " << otherFill.name().toStdString();
    double title = 1;
    for (int x = selected.left() + 4; x < selected.right() - 4; ++x)
        title = std::max(title, ControlStyle::contrast(image.pixelColor(x, selected.center().y()), selectedFill));
    EXPECT_GE(title, 4.5);

    // A checked box is told from an unchecked one by more than its mark.
    QStyleOptionButton option;
    option.initFrom(controls.box);
    const QPoint inside = style.subElementRect(QStyle::SE_CheckBoxIndicator, &option, controls.box).topLeft()
        + QPoint(2, 2) + controls.box->geometry().topLeft();
    const QColor unchecked = image.pixelColor(inside);
    controls.box->setChecked(true);
    const QColor marked = controls.image().pixelColor(inside);
    EXPECT_GE(ControlStyle::contrast(marked, unchecked), 3.0);
}

INSTANTIATE_TEST_SUITE_P(Appearances,
    ControlStyleAppearance,
    testing::Values(Palette::Appearance::light, Palette::Appearance::dark),
    [](const auto& info) { return std::string(info.param == Palette::Appearance::dark ? "dark" : "light"); });

TEST(ControlStyle, contrastIsTheWcagRatio)
{
    EXPECT_NEAR(ControlStyle::contrast(Qt::black, Qt::white), 21.0, 1e-6);
    EXPECT_NEAR(ControlStyle::contrast(QColor(45, 45, 45), QColor(30, 30, 30)), 1.2, 0.05);
    EXPECT_EQ(ControlStyle::textOn(QColor(240, 166, 115)), QColor(Qt::black));
    EXPECT_EQ(ControlStyle::textOn(QColor(163, 77, 38)), QColor(Qt::white));
}

} // namespace
