#pragma once

namespace Quillet {

// One visitor out of several lambdas, for exhaustive std::visit over a variant.
template <typename... Ts> struct Overloaded : Ts...
{
    using Ts::operator()...;
};
// Written out for clang 14 (clang-tidy), which does not deduce an aggregate's arguments itself.
template <typename... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace Quillet
