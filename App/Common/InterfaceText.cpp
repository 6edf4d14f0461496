#include "Common/InterfaceText.h"

#include "Common/UserDefaults.h"

#include "Catalog/Localization.h"

#include <QLocale>

#include <string>
#include <vector>

std::string_view interfaceLanguage(const UserDefaults& defaults)
{
    std::vector<std::string> preferred;
    for (const QString& tag : QLocale::system().uiLanguages())
        preferred.push_back(tag.toStdString());
    const std::string stored = defaults.languageChoice().toStdString();
    return Quillet::L10n::language(stored, preferred);
}

QString interfaceText(const UserDefaults& defaults, std::string_view english)
{
    return QString::fromStdString(Quillet::L10n::text(english, interfaceLanguage(defaults)));
}

QString interfaceText(const UserDefaults& defaults, const QString& english)
{
    const std::string text = english.toStdString();
    return interfaceText(defaults, std::string_view(text));
}

QString interfaceText(const UserDefaults& defaults, const char* english)
{
    return interfaceText(defaults, std::string_view(english));
}

Translator interfaceTranslator(const UserDefaults& defaults)
{
    return [&defaults](std::string_view english) { return Quillet::L10n::text(english, interfaceLanguage(defaults)); };
}
