#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace Quillet {

// A text put together at compile time from texts and whole numbers, so a sentence can name a number held
// elsewhere and still be a constant. Numbers read as English writes them: groups of three digits split by
// commas ("86,400"), a minus sign before a negative one.
class ComposedText
{
public:
    static constexpr std::size_t capacity = 400;

    constexpr void append(std::string_view text)
    {
        // Thrown while compiling, where it stops the build.
        if (text.size() > capacity - m_size)
            throw std::length_error("a composed text is too long");
        std::ranges::copy(text, m_chars.begin() + static_cast<std::ptrdiff_t>(m_size));
        m_size += text.size();
    }

    constexpr void append(std::integral auto number)
    {
        const bool negative = number < 0;
        auto rest = negative ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
        std::array<char, 32> reversed{};
        std::size_t length = 0;
        for (int digits = 0; digits == 0 || rest > 0; ++digits) {
            if (digits > 0 && digits % 3 == 0)
                reversed[length++] = ',';
            reversed[length++] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        }
        if (negative)
            reversed[length++] = '-';
        std::reverse(reversed.begin(), reversed.begin() + static_cast<std::ptrdiff_t>(length));
        append(std::string_view(reversed.data(), length));
    }

    constexpr std::string_view view() const noexcept { return {m_chars.data(), m_size}; }

private:
    std::array<char, capacity> m_chars{};
    std::size_t m_size = 0;
};

template <typename... Pieces> constexpr ComposedText composed(const Pieces&... pieces)
{
    ComposedText text;
    (text.append(pieces), ...);
    return text;
}

namespace Detail {

template <auto make> struct ComposedStorage
{
    static constexpr std::size_t size = make().view().size();
    static constexpr std::array<char, size> chars = [] {
        std::array<char, size> result{};
        const ComposedText made = make();
        std::ranges::copy(made.view(), result.begin());
        return result;
    }();
};

} // namespace Detail

// The text `make` composes, made once and kept for the whole run: `make` is a function without arguments
// that returns `composed(...)`.
template <auto make>
inline constexpr std::string_view composedText{
    Detail::ComposedStorage<make>::chars.data(), Detail::ComposedStorage<make>::size};

} // namespace Quillet
