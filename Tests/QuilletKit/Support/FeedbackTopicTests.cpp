/*
 * Checks the feedback topics against one table, in both directions: topic to raw value and title,
 * and raw value back to topic. A second test feeds near misses to the reverse lookup.
 */
#include "Support/FeedbackTopic.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

using namespace Quillet;

namespace {

struct TopicCase
{
    FeedbackTopic topic;
    const char* raw;
    const char* title;
};

// Row order matters, because row i is compared with entry i of allFeedbackTopics. A topic added to
// the count needs a row here too.
const std::array<TopicCase, feedbackTopicCount> topics{{
    {FeedbackTopic::help, "help", "I need help"},
    {FeedbackTopic::problem, "problem", "Something isn\u2019t working"},
    {FeedbackTopic::idea, "idea", "Suggest a feature"},
    {FeedbackTopic::feedback, "feedback", "Share feedback"},
    {FeedbackTopic::security, "security", "Report a security issue"},
}};

TEST(FeedbackTopic, listsEveryTopicInOrderWithRawValueAndTitle)
{
    const auto all = allFeedbackTopics();
    for (std::size_t i = 0; i < topics.size(); ++i) {
        SCOPED_TRACE(topics[i].raw);
        EXPECT_EQ(all[i], topics[i].topic);
        EXPECT_EQ(rawValue(topics[i].topic), topics[i].raw);
        EXPECT_EQ(title(topics[i].topic), topics[i].title);
        EXPECT_EQ(feedbackTopicFromRaw(topics[i].raw), topics[i].topic);
    }
}

TEST(FeedbackTopic, refusesEveryOtherString)
{
    // Case, surrounding spaces, a title and a truncated value must all fail, so the match is
    // exact.
    for (const char* raw : {"", "Help", "HELP", " help", "help ", "bug", "I need help", "securit"})
        EXPECT_EQ(feedbackTopicFromRaw(raw), std::nullopt) << '"' << raw << '"';
}

} // namespace
