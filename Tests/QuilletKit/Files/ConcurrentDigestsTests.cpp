#include "Files/ConcurrentDigests.h"

#include "Core/QuilletError.h"
#include "Support/ErrorChecks.h"
#include "Support/JobFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Quillet;
namespace fs = std::filesystem;

namespace {

std::size_t threadCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// A joined thread's entry can outlive the join for a moment while the kernel reaps it: wait for the
// count to come back, within a bound, rather than read it once.
bool threadCountReturnsTo(std::size_t expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (threadCount() != expected) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

class ConcurrentDigestsTest : public QuilletTest::JobFixture
{
protected:
    // Larger files first, so that later ones finish first.
    std::vector<fs::path> files(std::size_t count)
    {
        std::vector<fs::path> made;
        for (std::size_t i = 0; i < count; ++i)
            made.push_back(file("f" + std::to_string(i), std::vector<std::byte>((count - i) * 300'000, std::byte(i))));
        return made;
    }

    using Visits = std::vector<std::pair<std::size_t, SHA256::FileDigest>>;

    static ConcurrentDigests::Visitor recorder(Visits& visits)
    {
        return [&visits](std::size_t index, const SHA256::FileDigest& digest) { visits.emplace_back(index, digest); };
    }
};

TEST_F(ConcurrentDigestsTest, reportsEveryDigestInInputOrderAndKeepsNoThread)
{
    const auto inputs = files(12);
    const std::size_t before = threadCount();
    Visits visits;
    ConcurrentDigests::ofFiles(inputs, 1'000'000'000, recorder(visits));
    EXPECT_TRUE(threadCountReturnsTo(before)) << threadCount() << " threads, " << before << " before";
    ASSERT_EQ(visits.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(visits[i].first, i);
        EXPECT_EQ(visits[i].second, SHA256::ofFile(inputs[i], 1'000'000'000));
    }
}

TEST_F(ConcurrentDigestsTest, failsWithTheFirstFailureInInputOrder)
{
    auto inputs = files(6);
    inputs[2] = m_inputs / "missing";
    fs::create_symlink(inputs[0], m_inputs / "link");
    inputs[4] = m_inputs / "link";
    const std::size_t before = threadCount();
    Visits visits;
    EXPECT_QUILLET_ERROR(unreadableInput, ConcurrentDigests::ofFiles(inputs, 1'000'000'000, recorder(visits)));
    EXPECT_EQ(visits.size(), 2u);
    EXPECT_QUILLET_ERROR(workloadTooLarge, ConcurrentDigests::ofFiles(files(3), 1'000, {}));
    EXPECT_TRUE(threadCountReturnsTo(before)) << threadCount() << " threads, " << before << " before";
}

TEST_F(ConcurrentDigestsTest, stopsOnceCancelledAndPassesTheVisitorsErrorOn)
{
    const auto inputs = files(8);
    std::stop_source stop;
    Visits visits;
    EXPECT_CANCELLED(ConcurrentDigests::ofFiles(
        inputs, 1'000'000'000,
        [&](std::size_t index, const SHA256::FileDigest& digest) {
            visits.emplace_back(index, digest);
            stop.request_stop();
        },
        stop.get_token()));
    EXPECT_EQ(visits.size(), 1u);
    EXPECT_CANCELLED(ConcurrentDigests::ofFiles(inputs, 1'000'000'000, {}, stop.get_token()));
    EXPECT_QUILLET_ERROR(outputFailed, ConcurrentDigests::ofFiles(inputs, 1'000'000'000, [](auto&&...) {
        throw QuilletError(QuilletError::Code::outputFailed);
    }));
}

TEST_F(ConcurrentDigestsTest, oneWorkerGivesTheSameResult)
{
    const auto inputs = files(3);
    Visits concurrent;
    Visits single;
    ConcurrentDigests::ofFiles(inputs, 1'000'000'000, recorder(concurrent));
    ConcurrentDigests::ofFiles(inputs, 1'000'000'000, recorder(single), {}, 1);
    EXPECT_EQ(concurrent, single);
}

} // namespace
