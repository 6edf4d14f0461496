#pragma once

#include <QString>

#include <string_view>

class QColor;
class QPainter;
class QRectF;

// The symbol names of the tasks and components, drawn with the monochrome icons compiled in from the
// adwaita-icon-theme package (table: Resources/Icons/SymbolIcons.cmake).
namespace SymbolIcons {

// ":/symbols/<symbol>.svg" when the symbol is mapped; empty otherwise.
QString resourcePath(std::string_view symbol);

// Paints the icon's shape in colour, scaled to fit target (aspect kept) and centred in it.
// Returns false, painting nothing, when the symbol is not mapped.
bool paint(QPainter& painter, std::string_view symbol, const QRectF& target, const QColor& colour);

} // namespace SymbolIcons
