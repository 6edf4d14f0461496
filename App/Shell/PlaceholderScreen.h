#pragma once

#include <QWidget>

#include <functional>
#include <string>

class AppModel;
class QLabel;
class QPushButton;
class QVBoxLayout;

// A stand-in for a screen this build does not have yet: only its translated title (and a way to close it where
// the real screen has one). It shows no content of the real screen. The model must outlive it.
class PlaceholderScreen : public QWidget
{
public:
    PlaceholderScreen(AppModel& model,
        std::function<std::string()> englishTitle,
        std::function<void()> close,
        QWidget* parent);

    // Shows the title and the close button's text in the interface language.
    void refresh();

protected:
    AppModel& m_model;
    std::function<std::string()> m_englishTitle;
    QLabel* m_title;
    QPushButton* m_close = nullptr;
    QVBoxLayout* m_layout;
};
