/*
 * Turns the wheel over a value control inside a scrolled screen, first while the focus is
 * elsewhere and then while the control has it. The first turn has to move the scroll bar and leave
 * the value alone; the second has to change the value. The same body runs for a spin box, a combo
 * box and a slider, each supplied with a factory and a way to read its value as a number.
 */
#include "Components/WheelGuard.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// A tall screen in a scroll area with one value control in its middle, under the guard.
struct GuardedScreen
{
    // Declared before the area, so it is destroyed after it and outlives the widgets whose events
    // it filters.
    WheelGuard guard;
    QScrollArea area;
    QWidget* control = nullptr;
    // Where the keyboard focus rests meanwhile, as on a real screen.
    QPushButton* elsewhere = new QPushButton(QStringLiteral("Elsewhere"));

    explicit GuardedScreen(QWidget* valueControl) : control(valueControl)
    {
        // A filter on the application sees an event before the receiving widget does, so the
        // control needs no setup of its own.
        qApp->installEventFilter(&guard);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->addWidget(elsewhere);
        column->addSpacing(600);
        column->addWidget(control);
        column->addSpacing(600);
        // The area takes ownership of the content, and the layout has made both widgets children
        // of it, so all of them go with the area.
        area.setWidget(content);
        area.resize(300, 400);
        area.show();
        area.activateWindow();
        // A widget has the keyboard focus only in an active window; without this wait the focus
        // checks could fail by timing.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&area));
        elsewhere->setFocus();
        // The two spacings alone make the content 1200 high against a view of at most 400, so at
        // 400 there is still room to scroll down.
        area.verticalScrollBar()->setValue(400);
    }

    // One notch down over the control; the event goes where the pointer is, as a real wheel's does.
    void turnDown()
    {
        QWidget* target = control->focusProxy() ? control->focusProxy() : control;
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        // An angle delta of 120 is one notch, and the minus sign turns it down.
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    }
};

struct Row
{
    std::string name;
    // A factory, because the parameters are built at registration while each widget must be made
    // inside its running test.
    std::function<QWidget*()> make;
    std::function<int(QWidget*)> value;
};

class WheelGuardTest : public testing::TestWithParam<Row>
{
};

TEST_P(WheelGuardTest, aPassingWheelScrollsTheScreenAndOnlyAFocusedControlTakesIt)
{
    GuardedScreen screen(GetParam().make());
    const int before = GetParam().value(screen.control);

    ASSERT_FALSE(screen.control->hasFocus());
    screen.turnDown();
    EXPECT_EQ(GetParam().value(screen.control), before) << "the wheel changed a control it only passed over";
    EXPECT_GT(screen.area.verticalScrollBar()->value(), 400) << "the screen did not scroll";

    screen.control->setFocus();
    ASSERT_TRUE(screen.control->hasFocus());
    screen.turnDown();
    EXPECT_NE(GetParam().value(screen.control), before) << "a focused control ignores the wheel";
}

INSTANTIATE_TEST_SUITE_P(ValueControls,
    WheelGuardTest,
    testing::Values(Row{"spinBox",
                        [] {
                            auto* box = new QSpinBox;
                            // Starting in the middle of the range leaves room on both sides, so a
                            // turn in either direction would change the value.
                            box->setRange(0, 10);
                            box->setValue(5);
                            return box;
                        },
                        [](QWidget* widget) { return static_cast<QSpinBox*>(widget)->value(); }},
        Row{"comboBox",
            [] {
                auto* box = new QComboBox;
                box->addItems({QStringLiteral("800 px"), QStringLiteral("1,600 px"), QStringLiteral("2,400 px")});
                box->setCurrentIndex(1);
                return box;
            },
            [](QWidget* widget) { return static_cast<QComboBox*>(widget)->currentIndex(); }},
        Row{"slider",
            [] {
                auto* slider = new QSlider(Qt::Horizontal);
                slider->setRange(0, 18);
                slider->setValue(9);
                return slider;
            },
            [](QWidget* widget) { return static_cast<QSlider*>(widget)->value(); }}),
    [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace
