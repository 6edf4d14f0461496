#pragma once

#include "Common/ProgramLauncher.h"

// Starts the bundle's executable as a detached process.
class DetachedProgramLauncher final : public ProgramLauncher
{
public:
    void open(const QString& applicationBundle, std::function<void(bool opened)> done) override;
};
