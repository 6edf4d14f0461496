#pragma once

#include <QLineEdit>
#include <QLocale>

#include <optional>

// A text field for one decimal number, shown and read in the field's locale (the window's, so a Spanish
// window takes "1,5"). Every edit that reads as a finite number is reported at once through `edited`, so a
// button pressed straight after typing sees the typed value; text that does not read as one is never
// reported and is replaced by the shown value when editing ends (Return or leaving the field).
class LocaleNumberField : public QLineEdit
{
    Q_OBJECT

public:
    explicit LocaleNumberField(QWidget* parent = nullptr);

    // Shows `value` unless the field already reads as it (so "2,50" being typed stays as typed) or is in the
    // middle of an edit that does not read as a number yet. Changes nothing when called twice.
    void showValue(double value);

    // `text` as a finite number in `locale`; nothing for anything else.
    static std::optional<double> parse(const QString& text, const QLocale& locale);
    // `value` in `locale`: the shortest form that reads back as the same number, without an exponent.
    static QString format(double value, const QLocale& locale);

signals:
    void edited(double value);

protected:
    void changeEvent(QEvent* event) override;

private:
    void textWasEdited(const QString& text);
    void editingEnded();

    // The value last shown or reported: what the field reverts to.
    double m_value = 0;
    // The user changed the text since the field last showed a value.
    bool m_editing = false;
};
