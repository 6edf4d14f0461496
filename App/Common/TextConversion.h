#pragma once

#include <QString>

#include <string>
#include <string_view>

// The library's texts are UTF-8; these carry them across to Qt and back.

inline QString qText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string utf8(const QString& text)
{
    return text.toStdString();
}
