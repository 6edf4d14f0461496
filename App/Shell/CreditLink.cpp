/*
 * Wraps the credit widget in a button whose own painting is only the keyboard focus ring.
 */
#include "Shell/CreditLink.h"

#include "Components/Palette.h"
#include "Components/PublisherCredit.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>

CreditLink::CreditLink(QUrl address, QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("credit.link"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PublisherCredit(this));
    setAccessibleName(QString::fromUtf8(PublisherCredit::makerName));
    setToolTip(address.toString());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // The address is captured by value, since the constructor's parameter is gone by the time of a
    // click.
    connect(this, &QAbstractButton::clicked, this, [address] { QDesktopServices::openUrl(address); });
}

void CreditLink::paintEvent(QPaintEvent*)
{
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::accent().resolved(palette()), 1.5));
    // Inset by half the 1.5 pen width, so that the stroke stays inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
}
