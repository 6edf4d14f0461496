/*
 * Builds, checks and serializes one feedback submission. `make` trims the text, applies the length
 * and format rules and fills a record; `fromJSON` fills the same members straight from stored
 * JSON. `json` writes the keys that `fromJSON` reads, so the two must change together. `encoded`
 * turns the output of `json` into request text and converts the writer's std::invalid_argument
 * into the library's own error.
 */
#include "Support/FeedbackMessage.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "Core/JSONReader.h"
#include "Core/JSONWriter.h"
#include "Core/QuilletError.h"
#include "Core/UnicodeText.h"

namespace Quillet {

namespace {

// The ranges are spelled out, so the result does not depend on the C locale and the bytes of a
// non-ASCII character are refused.
bool isAlphanumeric(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isLocalCharacter(char c)
{
    return isAlphanumeric(c) || std::string_view(".!#$%&'*+/=?^_`{|}~-").find(c) != std::string_view::npos;
}

// The address pattern ^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?\.[A-Za-z]{2,63}$
// read without backtracking: no class holds "@", so the address splits at its only "@"; the top-level
// part holds no ".", so the domain's last "." separates it.
bool isEmailAddress(std::string_view text)
{
    // This finds the first "@". A second one stays in the domain, where neither the name check nor
    // the top-level check admits it, so such text is refused.
    const auto at = text.find('@');
    if (at == std::string_view::npos || at == 0)
        return false;
    const std::string_view local = text.substr(0, at);
    const std::string_view domain = text.substr(at + 1);
    if (!std::all_of(local.begin(), local.end(), isLocalCharacter))
        return false;
    // The domain "a.b.org" splits into the name "a.b" and the top-level part "org". Refusing a dot
    // at position 0 also keeps the name non-empty, which `front()` and `back()` below require.
    const auto dot = domain.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    const std::string_view name = domain.substr(0, dot);
    const std::string_view topLevel = domain.substr(dot + 1);
    const bool nameCharacters
        = std::all_of(name.begin(), name.end(), [](char c) { return isAlphanumeric(c) || c == '.' || c == '-'; });
    return nameCharacters && isAlphanumeric(name.front()) && isAlphanumeric(name.back()) && topLevel.size() >= 2
        && topLevel.size() <= 63 && std::all_of(topLevel.begin(), topLevel.end(), isLetter);
}

bool isMessageText(std::string_view text)
{
    // The limits count characters, not bytes, so accented text is not penalized for its longer
    // encoding. When no count can be given, the text is refused.
    const auto count = UnicodeText::characterCount(text);
    return count && *count >= FeedbackMessage::shortestMessage && *count <= FeedbackMessage::longestMessage
        && text.find('\0') == std::string_view::npos;
}

std::string lowercased(std::string text)
{
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

FeedbackChecked<FeedbackMessage> FeedbackMessage::make(const UUID& id,
    FeedbackTopic topic,
    std::string_view email,
    std::string_view message,
    std::string_view language,
    std::optional<FeedbackAttachment> attachment,
    std::optional<SupportDiagnostics> diagnostics)
{
    // Both views point into the caller's buffers and are copied only once the checks pass. The
    // e-mail is checked first, so a draft with both fields wrong reports the e-mail.
    const std::string_view trimmedEmail = UnicodeText::trimmingWhitespaceAndNewlines(email);
    const std::string_view trimmedMessage = UnicodeText::trimmingWhitespaceAndNewlines(message);
    if (trimmedEmail.size() > longestEmailBytes || !isEmailAddress(trimmedEmail))
        return FeedbackError::email;
    if (!isMessageText(trimmedMessage))
        return FeedbackError::message;
    FeedbackMessage record;
    record.m_id = lowercased(id.uppercaseString());
    record.m_topic = topic;
    record.m_email = std::string(trimmedEmail);
    record.m_message = std::string(trimmedMessage);
    // The comparison is exact: "ES" and "fr" both become "en".
    record.m_language = language == "es" ? "es" : "en";
    record.m_attachment = std::move(attachment);
    record.m_diagnostics = std::move(diagnostics);
    return record;
}

nlohmann::ordered_json FeedbackMessage::json() const
{
    // The ordered object keeps insertion order, so the order of these assignments is the order of
    // keys in the request.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["id"] = m_id;
    object["topic"] = std::string(rawValue(m_topic));
    object["email"] = m_email;
    object["message"] = m_message;
    object["language"] = m_language;
    // An absent attachment or diagnostics record leaves its key out altogether; no null is
    // written.
    if (m_attachment)
        object["attachment"] = m_attachment->json();
    if (m_diagnostics)
        object["diagnostics"] = m_diagnostics->json();
    return object;
}

std::string FeedbackMessage::encoded() const
{
    try {
        return JSONWriter::storedState(json());
    } catch (const std::invalid_argument& error) {
        throw QuilletError(QuilletError::Code::invalidText, error.what());
    }
}

FeedbackMessage FeedbackMessage::fromJSON(const JSONReader& reader)
{
    reader.requireObject();
    FeedbackMessage record;
    record.m_id = reader["id"].string();
    record.m_topic = reader["topic"].rawValue(feedbackTopicFromRaw, "FeedbackTopic");
    record.m_email = reader["email"].string();
    record.m_message = reader["message"].string();
    record.m_language = reader["language"].string();
    if (auto attachment = reader.optional("attachment"))
        record.m_attachment = FeedbackAttachment::fromJSON(*attachment);
    if (auto diagnostics = reader.optional("diagnostics"))
        record.m_diagnostics = SupportDiagnostics::fromJSON(*diagnostics);
    return record;
}

} // namespace Quillet
