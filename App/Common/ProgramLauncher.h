#pragma once

#include <QString>

#include <functional>

// Opens another program of this installation, with no arguments and no documents. The answer is
// delivered later, on the interface thread, never from inside `open`.
class ProgramLauncher
{
public:
    virtual ~ProgramLauncher() = default;
    // `applicationBundle` is the absolute path of a program folder laid out as "Name.app/Contents/bin/Name".
    virtual void open(const QString& applicationBundle, std::function<void(bool opened)> done) = 0;
};
