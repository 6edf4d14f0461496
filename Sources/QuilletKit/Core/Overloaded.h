#pragma once

namespace Quillet {

// One visitor out of several lambdas, for exhaustive std::visit over a variant.
template <typename... Ts> struct Overloaded : Ts...
{
    using Ts::operator()...;
};

} // namespace Quillet
