#pragma once

#include "Shell/QuitAlert.h"

// A warning message box with "Keep Quillet" first and as its default; Escape and closing it keep Quillet.
class MessageBoxQuitAlert final : public QuitAlert
{
public:
    Answer ask(QWidget* parent, const Texts& texts) override;
};
