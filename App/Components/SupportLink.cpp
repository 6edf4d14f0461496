#include "Components/SupportLink.h"

#include "Common/BuildSettings.h"
#include "Components/ViewStyle.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

std::optional<QUrl> supportMailLink(const QString& address)
{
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

QPushButton* supportLinkButton(const BuildSettings& settings, const QString& objectName, QWidget* parent)
{
    auto* link = new QPushButton(parent);
    link->setObjectName(objectName);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    QObject::connect(link, &QPushButton::clicked, link, [&settings] {
        if (const auto url = supportMailLink(settings.supportEmail))
            QDesktopServices::openUrl(*url);
    });
    return link;
}

void setButtonText(QPushButton* target, const QString& text)
{
    target->setText(ViewStyle::literalText(text));
    target->setAccessibleName(text);
}

void fitWrappedHeight(QLabel* label, int width)
{
    label->setMinimumHeight(label->text().isEmpty() ? 0 : label->heightForWidth(width));
}
