#pragma once

#include <array>
#include <optional>
#include <string_view>

// The four navigation sections, in menu order. The raw string is the identity.
enum class AppSection { home, explore, activity, recipes };

inline constexpr std::array<AppSection, 4> allAppSections{
    AppSection::home, AppSection::explore, AppSection::activity, AppSection::recipes};

// "Home", "Explore", "Activity", "Recipes".
std::string_view rawValue(AppSection section) noexcept;
// Exact, case-sensitive; any other string gives nothing.
std::optional<AppSection> appSectionFromRaw(std::string_view raw) noexcept;
