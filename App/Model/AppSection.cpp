/*
 * Maps each section to its text by position and back by a linear search, so the table must keep
 * the enum's order.
 */
#include "Model/AppSection.h"

namespace {
constexpr std::array<std::string_view, 4> rawValues{"Home", "Explore", "Activity", "Recipes"};
}

std::string_view rawValue(AppSection section) noexcept
{
    return rawValues[static_cast<std::size_t>(section)];
}

std::optional<AppSection> appSectionFromRaw(std::string_view raw) noexcept
{
    for (const auto section : allAppSections)
        if (rawValue(section) == raw)
            return section;
    return std::nullopt;
}
