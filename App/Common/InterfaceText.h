#pragma once

#include "Common/Translator.h"

#include <QString>

#include <string_view>

class UserDefaults;

// The interface language now, "en" or "es": the stored language choice, or the system's most
// preferred language when the choice is "system". Read on every call, so a switch applies at once.
std::string_view interfaceLanguage(const UserDefaults& defaults);

// `english` as shown in the current interface language.
QString interfaceText(const UserDefaults& defaults, std::string_view english);
QString interfaceText(const UserDefaults& defaults, const QString& english);
// For literals, which would otherwise fit both overloads above.
QString interfaceText(const UserDefaults& defaults, const char* english);

// A translator that follows the current interface language; `defaults` must outlive it.
Translator interfaceTranslator(const UserDefaults& defaults);
