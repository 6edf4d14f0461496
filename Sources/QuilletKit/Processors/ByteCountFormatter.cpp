#include "Processors/ByteCountFormatter.h"

#include "Core/CountedNoun.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace Quillet::ByteCountFormatter {

namespace {

struct Unit
{
    std::string_view name;
    int decimals;
};

constexpr std::array<Unit, 6> units = {{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};

std::string decimal(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string result = text;
    // Without the test for a point, 900 would be stripped to 9.
    if (result.find('.') != std::string::npos) {
        while (result.back() == '0')
            result.pop_back();
        if (result.back() == '.')
            result.pop_back();
    }
    return result;
}

std::string magnitude(std::uint64_t bytes)
{
    if (bytes == 0)
        return "Zero KB";
    if (bytes < 1000)
        return counted(static_cast<std::int64_t>(bytes), "byte", "bytes");
    double value = static_cast<double>(bytes) / 1000.0;
    for (std::size_t index = 0;; ++index) {
        const auto& unit = units[index];
        const double scale = std::pow(10.0, unit.decimals);
        const double rounded = std::round(value * scale) / scale;
        if (rounded < 1000.0 || index + 1 == units.size())
            return decimal(rounded, unit.decimals) + " " + std::string(unit.name);
        value /= 1000.0;
    }
}

} // namespace

std::string fileStyle(std::int64_t bytes)
{
    // Adding 1 before negating keeps the lowest int64 value from overflowing.
    if (bytes < 0)
        return "-" + magnitude(static_cast<std::uint64_t>(-(bytes + 1)) + 1);
    return magnitude(static_cast<std::uint64_t>(bytes));
}

} // namespace Quillet::ByteCountFormatter
