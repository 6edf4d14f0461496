#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace Quillet {

// Simple enumerations whose stored form is the case name. A type opts in by specialising RawValues
// with `names`, one per case in declared order (the enumerators must be 0, 1, 2, ...), and `typeName`
// for decoding errors.
template <class E> struct RawValues;

template <class E>
concept RawEnumeration = requires
{
    RawValues<E>::names;
    RawValues<E>::typeName;
};

template <RawEnumeration E> constexpr std::string_view rawValue(E value) noexcept
{
    return RawValues<E>::names[static_cast<std::size_t>(value)];
}

// Exact, case-sensitive comparison with the case names; anything else gives nothing.
template <RawEnumeration E> constexpr std::optional<E> fromRawValue(std::string_view raw) noexcept
{
    for (std::size_t i = 0; i < RawValues<E>::names.size(); ++i) {
        if (RawValues<E>::names[i] == raw)
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// Every case in declared order.
template <RawEnumeration E> constexpr auto allCases() noexcept
{
    std::array<E, RawValues<E>::names.size()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i] = static_cast<E>(i);
    return cases;
}

} // namespace Quillet
