#pragma once

#include <QString>
#include <QUrl>

#include <optional>

class QLabel;
class QPushButton;

// "mailto:" the support address with the subject "Quillet support"; nothing when the address (trimmed) is
// empty or not one plain local part, "@" and a dotted domain, so no header or second recipient can ride in it.
std::optional<QUrl> supportMailLink(const QString& address);

// Shows the support address on `link` (a flat button that opens the mail link) when it forms a valid link,
// otherwise hides it and shows `fallback` (none: nothing in its place), whose translated text the caller sets.
void showSupportAddress(const QString& address, QPushButton* link, QLabel* fallback);
