/*
 * Maps feedback topics to their stored names and English titles through one constant table.
 * Lookups by topic index the table directly, while the lookup by stored name searches it. A
 * compile-time check keeps the table and the list of topics in the enumeration's order, which the
 * indexing relies on.
 */
#include "Support/FeedbackTopic.h"

#include <array>

namespace Quillet {

namespace {

struct TopicRow
{
    FeedbackTopic topic;
    std::string_view raw;
    std::string_view title;
};

constexpr std::array<TopicRow, feedbackTopicCount> topicRows{{
    {FeedbackTopic::help, "help", "I need help"},
    {FeedbackTopic::problem, "problem", "Something isn\u2019t working"},
    {FeedbackTopic::idea, "idea", "Suggest a feature"},
    {FeedbackTopic::feedback, "feedback", "Share feedback"},
    {FeedbackTopic::security, "security", "Report a security issue"},
}};

constexpr std::array<FeedbackTopic, feedbackTopicCount> allTopics{
    FeedbackTopic::help, FeedbackTopic::problem, FeedbackTopic::idea, FeedbackTopic::feedback, FeedbackTopic::security};

// Swapping the first two rows would put value 1 at index 0 and stop the build. A forgotten last
// row is caught too: it is zero-filled, so it reads as `help` at index 4.
constexpr bool rowsFollowDeclaredOrder()
{
    for (std::size_t i = 0; i < topicRows.size(); ++i)
        if (static_cast<std::size_t>(topicRows[i].topic) != i || allTopics[i] != topicRows[i].topic)
            return false;
    return true;
}
static_assert(rowsFollowDeclaredOrder());

// There is no bounds check, so the argument must be a declared enumerator.
const TopicRow& row(FeedbackTopic topic) noexcept
{
    return topicRows[static_cast<std::size_t>(topic)];
}

} // namespace

std::string_view rawValue(FeedbackTopic topic) noexcept
{
    return row(topic).raw;
}

std::optional<FeedbackTopic> feedbackTopicFromRaw(std::string_view raw) noexcept
{
    for (const auto& entry : topicRows)
        if (entry.raw == raw)
            return entry.topic;
    return std::nullopt;
}

std::span<const FeedbackTopic, feedbackTopicCount> allFeedbackTopics() noexcept
{
    return allTopics;
}

std::string_view title(FeedbackTopic topic) noexcept
{
    return row(topic).title;
}

} // namespace Quillet
