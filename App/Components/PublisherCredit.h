#pragma once

#include <QWidget>

// The maker's credit line: the logo (28 × 28, in the text colour) and the maker's name, 12 pt semibold, 8 px
// apart and centred vertically. The name is never translated. One element for assistive technologies, named by
// its text.
class PublisherCredit : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char* makerName = "Corvel\u2019s Labs";
    static constexpr int logoEdge = 28;
    static constexpr int spacing = 8;

    explicit PublisherCredit(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
