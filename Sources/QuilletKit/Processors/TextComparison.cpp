#include <algorithm>
#include <unordered_map>

#include "Core/Cancellation.h"
#include "Core/UnicodeText.h"
#include "Processors/DocumentTasks.h"

namespace Quillet::DocumentTasks {

namespace {

// Myers' difference algorithm in linear space: each step finds the middle snake of an optimal
// path and recurses on both sides, so memory stays O(N + M) while time is O((N + M) · D).
class LineDifference
{
public:
    LineDifference(std::vector<int> a, std::vector<int> b)
        : m_a(std::move(a)), m_b(std::move(b)), m_removed(m_a.size(), false), m_inserted(m_b.size(), false)
    {
        const std::size_t diagonals = 2 * (m_a.size() + m_b.size()) + 3;
        m_forward.resize(diagonals);
        m_backward.resize(diagonals);
        compare(0, static_cast<long>(m_a.size()), 0, static_cast<long>(m_b.size()));
    }

    const std::vector<bool>& removed() const { return m_removed; }
    const std::vector<bool>& inserted() const { return m_inserted; }

private:
    struct Point
    {
        long x;
        long y;
    };

    void compare(long aLow, long aHigh, long bLow, long bHigh)
    {
        while (aLow < aHigh && bLow < bHigh && m_a[aLow] == m_b[bLow]) {
            ++aLow;
            ++bLow;
        }
        while (aLow < aHigh && bLow < bHigh && m_a[aHigh - 1] == m_b[bHigh - 1]) {
            --aHigh;
            --bHigh;
        }
        if (aLow == aHigh) {
            for (long y = bLow; y < bHigh; ++y)
                m_inserted[y] = true;
            return;
        }
        if (bLow == bHigh) {
            for (long x = aLow; x < aHigh; ++x)
                m_removed[x] = true;
            return;
        }
        const Point split = middle(aLow, aHigh, bLow, bHigh);
        compare(aLow, split.x, bLow, split.y);
        compare(split.x, aHigh, split.y, bHigh);
    }

    // A point on an optimal path through the box, strictly inside it when both sides have
    // differing ends (which `compare` ensures), so that both halves are smaller.
    Point middle(long aLow, long aHigh, long bLow, long bHigh)
    {
        const long n = aHigh - aLow;
        const long m = bHigh - bLow;
        const long delta = n - m;
        const bool odd = (delta & 1) != 0;
        const long offset = (n + m + 1) / 2 + 1;
        // m_forward[k + offset]: furthest x on diagonal k = x - y from the top left;
        // m_backward[k + offset]: furthest distance back from the bottom right on diagonal k of the
        // reversed box.
        m_forward[offset + 1] = 0;
        m_backward[offset + 1] = 0;
        const long limit = (n + m + 1) / 2;
        for (long d = 0; d <= limit; ++d) {
            for (long k = -d; k <= d; k += 2) {
                long x = (k == -d || (k != d && m_forward[offset + k - 1] < m_forward[offset + k + 1]))
                    ? m_forward[offset + k + 1]
                    : m_forward[offset + k - 1] + 1;
                long y = x - k;
                while (x < n && y < m && m_a[aLow + x] == m_b[bLow + y]) {
                    ++x;
                    ++y;
                }
                m_forward[offset + k] = x;
                const long reversed = delta - k;
                if (odd && reversed >= -(d - 1) && reversed <= d - 1 && x + m_backward[offset + reversed] >= n)
                    return {aLow + x, bLow + y};
            }
            for (long k = -d; k <= d; k += 2) {
                long x = (k == -d || (k != d && m_backward[offset + k - 1] < m_backward[offset + k + 1]))
                    ? m_backward[offset + k + 1]
                    : m_backward[offset + k - 1] + 1;
                long y = x - k;
                while (x < n && y < m && m_a[aHigh - 1 - x] == m_b[bHigh - 1 - y]) {
                    ++x;
                    ++y;
                }
                m_backward[offset + k] = x;
                const long forward = delta - k;
                if (!odd && forward >= -d && forward <= d && x + m_forward[offset + forward] >= n)
                    return {aHigh - x, bHigh - y};
            }
        }
        // An optimal path always has a middle snake; this is never reached.
        return {aHigh, bHigh};
    }

    std::vector<int> m_a;
    std::vector<int> m_b;
    std::vector<bool> m_removed;
    std::vector<bool> m_inserted;
    std::vector<long> m_forward;
    std::vector<long> m_backward;
};

// Lines as numbers, equal when their NFC forms are equal.
class LineKeys
{
public:
    std::vector<int> keys(std::span<const std::string> lines)
    {
        std::vector<int> result;
        result.reserve(lines.size());
        for (const auto& line : lines) {
            // Plain ASCII is already composed: most lines skip the normaliser.
            const bool ascii = std::ranges::all_of(line, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            std::string composed = ascii ? line : UnicodeText::canonicalComposition(line).value_or(line);
            const auto [at, added] = m_numbers.try_emplace(std::move(composed), static_cast<int>(m_numbers.size()));
            result.push_back(at->second);
        }
        return result;
    }

private:
    std::unordered_map<std::string, int> m_numbers;
};

} // namespace

Comparison compared(std::string_view oldName,
    std::span<const std::string> oldLines,
    std::string_view newName,
    std::span<const std::string> newLines,
    const std::stop_token& stop)
{
    LineKeys keys;
    auto oldKeys = keys.keys(oldLines);
    auto newKeys = keys.keys(newLines);
    const LineDifference difference(std::move(oldKeys), std::move(newKeys));

    Comparison result;
    result.report = "--- " + std::string(oldName) + "\n+++ " + std::string(newName);
    for (std::size_t i = oldLines.size(); i-- > 0;) {
        if (!difference.removed()[i])
            continue;
        throwIfStopRequested(stop);
        result.report += "\n- old line " + std::to_string(i + 1) + ": " + oldLines[i];
        ++result.changes;
    }
    for (std::size_t j = 0; j < newLines.size(); ++j) {
        if (!difference.inserted()[j])
            continue;
        throwIfStopRequested(stop);
        result.report += "\n+ new line " + std::to_string(j + 1) + ": " + newLines[j];
        ++result.changes;
    }
    if (result.changes == 0)
        result.report += "\nNo line changes.";
    return result;
}

} // namespace Quillet::DocumentTasks
