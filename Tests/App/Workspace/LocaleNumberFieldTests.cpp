/*
 * Checks that LocaleNumberField reads and writes numbers with the given locale's decimal
 * separator, and yields no value for anything else.
 */
#include "Workspace/LocaleNumberField.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(LocaleNumberField, readsOnlyFiniteNumbersOfItsLocale)
{
    const QLocale spanish(QLocale::Spanish, QLocale::Spain);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(LocaleNumberField::parse(QStringLiteral("1,5"), spanish), 1.5);
    EXPECT_EQ(LocaleNumberField::parse(QStringLiteral(" 2 "), spanish), 2.0);
    EXPECT_EQ(LocaleNumberField::parse(QStringLiteral("1.5"), english), 1.5);
    // In US English the comma groups thousands, so this is refused rather than read as 15.
    EXPECT_EQ(LocaleNumberField::parse(QStringLiteral("1,5"), english), std::nullopt);
    // 1e400 is well formed but too large for a double.
    for (const char* text : {"", "abc", "1,5s", "nan", "inf", "-inf", "1e400"})
        EXPECT_EQ(LocaleNumberField::parse(QString::fromLatin1(text), spanish), std::nullopt) << text;
    EXPECT_EQ(LocaleNumberField::format(2.5, spanish), "2,5");
    EXPECT_EQ(LocaleNumberField::format(2, spanish), "2");
    EXPECT_EQ(LocaleNumberField::format(0.1, english), "0.1");
}

} // namespace
