#pragma once

#include <functional>
#include <string>
#include <string_view>

// Turns an English interface text into the text shown in the current language. Components that show English
// texts take one and call it each time they show the text, so a language switch only needs a refresh.
using Translator = std::function<std::string(std::string_view english)>;

// Shows the English text unchanged.
inline Translator identityTranslator()
{
    return [](std::string_view english) { return std::string(english); };
}
