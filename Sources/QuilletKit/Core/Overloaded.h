#pragma once

namespace Quillet {

// One visitor out of several lambdas, for exhaustive std::visit over a variant.
template <typename... Ts> struct Overloaded : Ts...
{
    using Ts::operator()...;
};
// C++20 deduces this for an aggregate; clang 14 (which clang-tidy runs on) does not.
template <typename... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace Quillet
