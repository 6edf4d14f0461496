#pragma once

#include <QString>
#include <QUrl>

#include <optional>

struct BuildSettings;
class QLabel;
class QPushButton;
class QWidget;

// "mailto:" the support address with the subject "Quillet support"; nothing when the address (trimmed) is
// empty or not one plain local part, "@" and a dotted domain, so no header or second recipient can ride in it.
std::optional<QUrl> supportMailLink(const QString& address);

// Shows the support address on `link` (a flat button that opens the mail link) when it forms a valid link,
// otherwise hides it and shows `fallback` (none: nothing in its place), whose translated text the caller sets.
void showSupportAddress(const QString& address, QPushButton* link, QLabel* fallback);

// A flat button named `objectName` that opens the support mail link of `settings`, if it has one; `settings`
// must outlive the button.
QPushButton* supportLinkButton(const BuildSettings& settings, const QString& objectName, QWidget* parent);

// Shows `text` on `target` with "&" as itself, and names it so for assistive technologies.
void setButtonText(QPushButton* target, const QString& text);

// Keeps a word-wrapped `label` at least as tall as its text needs at `width`, since the sheet and the pane
// size themselves from minimum sizes that ignore wrapping.
void fitWrappedHeight(QLabel* label, int width);
