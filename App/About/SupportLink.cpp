#include "About/SupportLink.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

std::optional<QUrl> supportMailLink(const QString& address)
{
    // Needs at least one dot after the "@", so a bare host name is refused. "?" and "&" cannot
    // match, which leaves the appended subject as the only query.
    static const QRegularExpression plainAddress(
        QStringLiteral("^[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$"));
    const QString trimmed = address.trimmed();
    if (!plainAddress.match(trimmed).hasMatch())
        return std::nullopt;
    return QUrl(QStringLiteral("mailto:") + trimmed + QStringLiteral("?subject=Quillet%20support"), QUrl::StrictMode);
}

void showSupportAddress(const QString& address, QPushButton* link, QLabel* fallback)
{
    const bool linked = supportMailLink(address).has_value();
    // The address is shown as it is, never translated; "&" cannot occur in it.
    link->setText(linked ? address.trimmed() : QString());
    link->setAccessibleName(link->text());
    link->setVisible(linked);
    if (fallback)
        fallback->setVisible(!linked);
}
