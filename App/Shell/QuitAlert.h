#pragma once

#include <QString>

class QWidget;

// What the quit guard asks while a job is queued or running. Runs a modal loop on the interface thread.
class QuitAlert
{
public:
    enum class Answer { keepQuillet, cancelTask };

    // Already translated.
    struct Texts
    {
        QString message;
        QString details;
        QString keep;
        QString cancel;
    };

    virtual ~QuitAlert() = default;
    virtual Answer ask(QWidget* parent, const Texts& texts) = 0;
};
