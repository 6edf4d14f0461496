/*
 * Runs an action and describes in a string how its exception differs from the expected one; an
 * empty string means that it matched. Returning text instead of failing directly leaves the report
 * to the caller, and it has the same form as the result of a ChildCheck. An action that returns
 * normally yields "did not throw".
 */
#include "Support/ErrorChecks.h"

namespace QuilletTest {

std::string unlessThrows(Quillet::QuilletError::Code expected, const std::function<void()>& action)
{
    try {
        action();
    } catch (const Quillet::QuilletError& error) {
        if (error.code() != expected)
            return "threw code " + std::to_string(static_cast<int>(error.code())) + " (" + error.detail()
                + "), expected " + std::to_string(static_cast<int>(expected));
        // The right code is not enough: the sentence must also be the standard one for that code.
        if (error.description() != Quillet::QuilletError::message(expected))
            return "wrong sentence: " + error.description();
        return {};
    } catch (const std::exception& error) {
        return std::string("threw another exception: ") + error.what();
    }
    return "did not throw";
}

std::string unlessInstallationFails(Quillet::InstallationError expected, const std::function<void()>& action)
{
    try {
        action();
    } catch (const Quillet::InstallationFailure& failure) {
        if (failure.error() != expected)
            return "threw installation error " + std::to_string(static_cast<int>(failure.error())) + " ("
                + failure.detail() + "), expected " + std::to_string(static_cast<int>(expected));
        // The expected sentence is built with empty arguments, so a failure whose description
        // includes other details is reported as wrong.
        if (failure.description() != Quillet::description(expected, {}, {}))
            return "wrong sentence: " + failure.description();
        return {};
    } catch (const std::exception& error) {
        return std::string("threw another exception: ") + error.what();
    }
    return "did not throw";
}

std::string unlessCancelled(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Quillet::CancellationError&) {
        return {};
    } catch (const Quillet::QuilletError& error) {
        // Caught separately so that the report can give the code and detail.
        return "threw QuilletError " + std::to_string(static_cast<int>(error.code())) + " (" + error.detail() + ")";
    } catch (const std::exception& error) {
        return std::string("threw another exception: ") + error.what();
    }
    return "did not throw";
}

} // namespace QuilletTest
