#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace Quillet {

// What a feedback message is about, in the order the form lists them.
enum class FeedbackTopic { help, problem, idea, feedback, security };

inline constexpr std::size_t feedbackTopicCount = 5;

// The stored and transmitted form and identity: the case name ("help", "problem", ...).
std::string_view rawValue(FeedbackTopic topic) noexcept;
// Exact, case-sensitive; any other string gives nothing.
std::optional<FeedbackTopic> feedbackTopicFromRaw(std::string_view raw) noexcept;
// Every case in declared order.
std::span<const FeedbackTopic, feedbackTopicCount> allFeedbackTopics() noexcept;
// The English title the form shows; translated where it is shown.
std::string_view title(FeedbackTopic topic) noexcept;

} // namespace Quillet
