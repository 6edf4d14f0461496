#pragma once

#include <QWidget>

class QLineEdit;
class QListWidget;

// A plain window with a search field over the task catalog, listed in ranked order.
class SearchWindow : public QWidget
{
    Q_OBJECT

public:
    explicit SearchWindow(QWidget* parent = nullptr);

    // Reads the field and lists the ranked tasks; calling it twice changes nothing.
    void sync();

private:
    QLineEdit* m_field;
    QListWidget* m_results;
};
