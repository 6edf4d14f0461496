/*
 * Turns an error into the sentence the form shows. The first three errors have fixed texts; the
 * last two go through one helper that picks between a sentence ending in the support address and
 * one that stands without it.
 */
#include "Support/FeedbackError.h"

namespace Quillet {

std::string description(FeedbackError error, std::string_view supportAddress)
{
    auto withAddress = [&](std::string_view lead, std::string_view withoutAddress) {
        if (supportAddress.empty())
            return std::string(withoutAddress);
        return std::string(lead) + std::string(supportAddress) + ".";
    };
    switch (error) {
    case FeedbackError::email:
        return "Enter a valid email address so we can reply.";
    case FeedbackError::message:
        return "Write a message between 10 and 5,000 characters.";
    case FeedbackError::attachment:
        return "Choose one PNG or JPEG screenshot smaller than 1 MB.";
    case FeedbackError::unavailable:
        return withAddress("Your message could not be sent. Your draft is still here. Try again, or email ",
            "Your message could not be sent. Your draft is still here. Try again.");
    case FeedbackError::rateLimited:
        return withAddress(
            "Please wait before sending another message, or email ", "Please wait before sending another message.");
    }
    // Each enumerator returns above, so only a value outside the enumeration gets this empty text.
    return {};
}

} // namespace Quillet
