#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace Quillet {

// Why a feedback draft, screenshot or submission was refused. A value the form shows, never thrown: the
// checks and the submission return it in place of their result.
enum class FeedbackError { email, message, attachment, unavailable, rateLimited };

// A checked value, or the error that refused it.
template <class T> using FeedbackChecked = std::variant<T, FeedbackError>;

// The English sentence the form shows (translated where shown). The last two name `supportAddress`, the
// build's support e-mail address, followed by a full stop; without an address they end after "Try again."
// and "another message." so that no empty address is offered.
std::string description(FeedbackError error, std::string_view supportAddress);

} // namespace Quillet
