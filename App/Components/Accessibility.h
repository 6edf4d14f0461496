#pragma once

class QWidget;

// How a painted component presents itself to assistive technologies, beyond what its QWidget says.
namespace Accessibility {

enum class Presentation {
    // Decorative: reported as invisible, so screen readers skip it.
    hidden,
    // A section heading, named by its text.
    heading,
    // A read-only text, named by its accessible name.
    staticText,
};

// Registers the widget's presentation. Call it in the constructor before anything asks for the widget's accessible
// interface: Qt caches the interface it first makes.
// The factory is installed once per process on first use.
void present(QWidget* widget, Presentation presentation);

} // namespace Accessibility
