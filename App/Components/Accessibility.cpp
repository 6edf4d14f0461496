/*
 * Gives chosen widgets a different role, state or name for assistive technologies. present()
 * stores the choice as a property on the widget, and the factory it installs reads that property
 * when Qt asks for an interface, wrapping the widget in a PresentedWidget.
 */
#include "Components/Accessibility.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QVariant>
#include <QWidget>

#include <mutex>

namespace Accessibility {

namespace {

constexpr const char* presentationProperty = "quilletAccessiblePresentation";

class PresentedWidget : public QAccessibleWidget
{
public:
    PresentedWidget(QWidget* widget, Presentation presentation)
        : QAccessibleWidget(widget, roleOf(presentation)), m_presentation(presentation)
    { }

    QAccessible::State state() const override
    {
        // Only the reported state changes; the widget stays visible on screen.
        auto state = QAccessibleWidget::state();
        if (m_presentation == Presentation::hidden)
            state.invisible = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        // An explicit accessible name wins, and a label's own text is used only when the name is
        // empty.
        auto text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty())
            if (auto* label = qobject_cast<QLabel*>(widget()))
                return label->text();
        return text;
    }

private:
    // Static because the constructor calls it before the base class exists.
    static QAccessible::Role roleOf(Presentation presentation)
    {
        switch (presentation) {
        case Presentation::hidden:
            return QAccessible::NoRole;
        case Presentation::heading:
            return QAccessible::Heading;
        case Presentation::staticText:
            return QAccessible::StaticText;
        }
        return QAccessible::NoRole;
    }

    Presentation m_presentation;
};

QAccessibleInterface* presentedInterface(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    auto value = widget->property(presentationProperty);
    // The test must be on validity, as an unset property would convert to 0, which is
    // Presentation::hidden. Returning null leaves the widget to Qt's other factories.
    if (!value.isValid())
        return nullptr;
    return new PresentedWidget(widget, static_cast<Presentation>(value.toInt()));
}

} // namespace

void present(QWidget* widget, Presentation presentation)
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(presentedInterface); });
    widget->setProperty(presentationProperty, static_cast<int>(presentation));
}

} // namespace Accessibility
