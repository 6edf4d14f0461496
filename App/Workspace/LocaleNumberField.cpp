/*
 * Reads a number from the user's typing and writes numbers back as text, both in the field's
 * locale. Each readable edit is stored in m_value and reported. When editing ends or the locale
 * changes, the text is rewritten from m_value, which showValue() also sets.
 */
#include "Workspace/LocaleNumberField.h"

#include <QEvent>

#include <cmath>

LocaleNumberField::LocaleNumberField(QWidget* parent) : QLineEdit(parent)
{
    // textEdited fires for the user's typing but not for setText(), so rewriting the text here
    // reports nothing.
    connect(this, &QLineEdit::textEdited, this, &LocaleNumberField::textWasEdited);
    connect(this, &QLineEdit::editingFinished, this, &LocaleNumberField::editingEnded);
}

std::optional<double> LocaleNumberField::parse(const QString& text, const QLocale& locale)
{
    bool ok = false;
    const double value = locale.toDouble(text.trimmed(), &ok);
    // Qt reads "inf" and "nan" too; neither is a time or a level.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString LocaleNumberField::format(double value, const QLocale& locale)
{
    return locale.toString(value, 'f', QLocale::FloatingPointShortest);
}

void LocaleNumberField::showValue(double value)
{
    m_value = value;
    const auto shown = parse(text(), locale());
    if (shown && *shown == value)
        return;
    // A half-typed text such as "-" stays; m_value already holds the new value, which
    // editingEnded() then shows.
    if (!shown && m_editing)
        return;
    m_editing = false;
    setText(format(value, locale()));
}

void LocaleNumberField::textWasEdited(const QString& text)
{
    m_editing = true;
    if (const auto value = parse(text, locale())) {
        m_value = *value;
        emit edited(*value);
    }
}

void LocaleNumberField::editingEnded()
{
    m_editing = false;
    // Typed forms of the same number ("1,50") are shown the locale's way; anything unreadable goes back.
    const QString wanted = format(m_value, locale());
    if (text() != wanted)
        setText(wanted);
}

void LocaleNumberField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::LocaleChange && !m_editing)
        setText(format(m_value, locale()));
}
