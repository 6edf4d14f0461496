#pragma once

#include <QAbstractButton>
#include <QUrl>

// The maker's credit as a link to the maker's site, which a click opens in the browser.
class CreditLink : public QAbstractButton
{
public:
    CreditLink(QUrl address, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
