#pragma once

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Setup/InstallationError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace QuilletTest {

// Empty when `action` throws QuilletError `expected` with that code's exact sentence; otherwise a
// description of what happened instead. Usable in child processes, where gtest cannot report.
std::string unlessThrows(Quillet::QuilletError::Code expected, const std::function<void()>& action);

// Empty when `action` throws InstallationFailure `expected` with the sentence of that case (without build
// settings); otherwise a description of what happened instead.
std::string unlessInstallationFails(Quillet::InstallationError expected, const std::function<void()>& action);

// Empty when `action` throws CancellationError.
std::string unlessCancelled(const std::function<void()>& action);

} // namespace QuilletTest

#define EXPECT_QUILLET_ERROR(code, statement)                                                                          \
    EXPECT_EQ(QuilletTest::unlessThrows(Quillet::QuilletError::Code::code, [&] { statement; }), std::string())

#define EXPECT_INSTALLATION_ERROR(error, statement)                                                                    \
    EXPECT_EQ(                                                                                                         \
        QuilletTest::unlessInstallationFails(Quillet::InstallationError::error, [&] { statement; }), std::string())

#define EXPECT_CANCELLED(statement) EXPECT_EQ(QuilletTest::unlessCancelled([&] { statement; }), std::string())
