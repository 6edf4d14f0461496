#pragma once

#include "Shell/PlaceholderScreen.h"

// The least of the about-and-support pane: its title, its close action, and the update check while this build
// has an update feed.
class SupportPlaceholder : public PlaceholderScreen
{
public:
    SupportPlaceholder(AppModel& model, std::function<void()> close, QWidget* parent);

    void sync();

private:
    QPushButton* m_check;
};
