#pragma once

#include <QWidget>

#include <string_view>
#include <vector>

class AppModel;
class QCheckBox;
class QLabel;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

// The review of every copy the rename and organise tasks will make: the model's file plan, one row per
// entry (original name, then the copy's name with its folder), its loading and failure lines, and the
// confirmation toggle the model needs before it allows the run. Keeps no state: `sync()` reads the model,
// and the toggle writes `planReviewed`. Connects its own sync to the model's plan and preview signals.
class FilePlanView : public QWidget
{
    Q_OBJECT

public:
    // The list grows with its rows up to this height, then scrolls.
    static constexpr int maximumListHeight = 240;

    explicit FilePlanView(AppModel& model, QWidget* parent = nullptr);

    void sync();

    // The toggle's label for a plan of `count` entries, in English.
    static std::string reviewedLabel(std::size_t count);

protected:
    void changeEvent(QEvent* event) override;

private:
    class Row;

    void syncRows();
    QString text(std::string_view english) const;

    AppModel& m_model;
    QLabel* m_title;
    QWidget* m_loading;
    QLabel* m_loadingText;
    QLabel* m_error;
    QScrollArea* m_list;
    QWidget* m_rowsWidget;
    QVBoxLayout* m_rowsLayout;
    QCheckBox* m_reviewed;
    // Made as the plans grow and kept: a new plan of the same size only changes texts.
    std::vector<Row*> m_rows;
    // How many rows the last plan shown filled.
    std::size_t m_shownRows = 0;
};
