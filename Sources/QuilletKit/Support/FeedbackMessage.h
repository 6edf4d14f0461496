#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Platform/UUID.h"
#include "Support/FeedbackAttachment.h"
#include "Support/FeedbackError.h"
#include "Support/FeedbackTopic.h"
#include "Support/SupportDiagnostics.h"

namespace Quillet {

// One feedback submission as the user prepared it. An immutable value; safe to copy and read on any thread.
class FeedbackMessage
{
public:
    static constexpr std::size_t longestEmailBytes = 254;
    static constexpr std::size_t shortestMessage = 10;
    static constexpr std::size_t longestMessage = 5'000;

    // Trims Unicode white space and line breaks from both ends of `email` and `message`, then checks, in
    // order: the e-mail is at most 254 UTF-8 bytes and has the form local@domain.tld (ASCII letters,
    // digits and the usual punctuation before the "@"; a domain that begins and ends with a letter or
    // digit; a top-level part of 2 to 63 letters), else FeedbackError::email; the message is 10 to 5,000
    // user-perceived characters without a NUL, else FeedbackError::message. The identifier is `id` in
    // lower case; the language is "es" for exactly "es" and "en" for anything else.
    static FeedbackChecked<FeedbackMessage> make(const UUID& id,
        FeedbackTopic topic,
        std::string_view email,
        std::string_view message,
        std::string_view language,
        std::optional<FeedbackAttachment> attachment,
        std::optional<SupportDiagnostics> diagnostics);

    const std::string& id() const noexcept { return m_id; }
    FeedbackTopic topic() const noexcept { return m_topic; }
    const std::string& email() const noexcept { return m_email; }
    const std::string& message() const noexcept { return m_message; }
    const std::string& language() const noexcept { return m_language; }
    const std::optional<FeedbackAttachment>& attachment() const noexcept { return m_attachment; }
    const std::optional<SupportDiagnostics>& diagnostics() const noexcept { return m_diagnostics; }

    // "id", "topic", "email", "message", "language", then "attachment" and "diagnostics" when present.
    nlohmann::ordered_json json() const;
    // The body of a submission: `json()` compact, "/" escaped as "\/". A record made by `make` always
    // encodes; one read back with text that is not valid UTF-8 throws QuilletError (invalidText).
    std::string encoded() const;
    // Reads the members back as they stand, without the checks of `make`. Throws DecodingError for a
    // missing required key, a value of the wrong type or an unknown topic.
    static FeedbackMessage fromJSON(const JSONReader& reader);

    bool operator==(const FeedbackMessage&) const = default;

private:
    FeedbackMessage() = default;

    std::string m_id;
    FeedbackTopic m_topic = FeedbackTopic::help;
    std::string m_email;
    std::string m_message;
    std::string m_language;
    std::optional<FeedbackAttachment> m_attachment;
    std::optional<SupportDiagnostics> m_diagnostics;
};

} // namespace Quillet
