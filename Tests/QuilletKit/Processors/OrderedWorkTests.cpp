#include "Processors/OrderedWork.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Cancellation.h"

namespace {

using namespace Quillet;

class InOrder : public testing::TestWithParam<std::int64_t>
{
};

// However many threads make them, and in whatever order they finish, the items are consumed in
// input order, each once.
TEST_P(InOrder, handsEveryItemOnceInInputOrder)
{
    const std::int64_t lanes = GetParam();
    constexpr std::int64_t count = 40;
    std::vector<std::int64_t> consumed;
    std::atomic<int> made = 0;
    OrderedWork::inOrder<std::string>(
        count, lanes, 1'000, {},
        [&](std::int64_t index, const OrderedWork::Reserve& reserve) {
            reserve(1);
            ++made;
            // Later inputs finish sooner: the order must not come from the finishing order.
            volatile std::int64_t spin = 0;
            for (std::int64_t i = 0; i < (count - index) * 20'000; ++i)
                spin = spin + 1;
            return std::to_string(index);
        },
        [&](std::int64_t index, std::string item) {
            EXPECT_EQ(item, std::to_string(index));
            consumed.push_back(index);
        });
    EXPECT_EQ(made.load(), count);
    std::vector<std::int64_t> expected(count);
    for (std::int64_t i = 0; i < count; ++i)
        expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(consumed, expected);
}

// The first input in order that fails decides the error, though a later one may fail first; nothing
// from the failing input on is consumed.
TEST_P(InOrder, rethrowsTheFirstFailureInInputOrder)
{
    std::vector<std::int64_t> consumed;
    try {
        OrderedWork::inOrder<std::int64_t>(
            12, GetParam(), 1'000, {},
            [](std::int64_t index, const OrderedWork::Reserve&) -> std::int64_t {
                if (index == 9)
                    throw std::logic_error("later");
                if (index == 5) {
                    volatile std::int64_t spin = 0;
                    for (std::int64_t i = 0; i < 2'000'000; ++i)
                        spin = spin + 1;
                    throw std::runtime_error("first");
                }
                return index;
            },
            [&](std::int64_t index, std::int64_t) { consumed.push_back(index); });
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "first");
    }
    EXPECT_EQ(consumed, (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
}

// The items in hand (reserved and not yet consumed) stay within the budget, except the one due next,
// which never waits: items larger than the whole budget still get through, one at a time.
TEST_P(InOrder, holdsNoMoreThanTheBudgetBesidesTheItemDue)
{
    for (const std::int64_t weight : {std::int64_t{6}, std::int64_t{100}}) {
        SCOPED_TRACE(weight);
        std::mutex mutex;
        std::int64_t inHand = 0;
        std::int64_t most = 0;
        OrderedWork::inOrder<int>(
            30, GetParam(), 10, {},
            [&](std::int64_t, const OrderedWork::Reserve& reserve) {
                reserve(weight);
                std::lock_guard lock(mutex);
                most = std::max(most, ++inHand);
                return 0;
            },
            [&](std::int64_t, int) {
                std::lock_guard lock(mutex);
                --inHand;
            });
        EXPECT_LE(most, weight <= 10 ? 2 : 1);
    }
}

TEST_P(InOrder, stopsAtTheStopTokenAndPassesOnTheConsumersErrors)
{
    std::stop_source stop;
    std::vector<std::int64_t> consumed;
    const auto produce = [](std::int64_t index, const OrderedWork::Reserve&) { return index; };
    EXPECT_THROW(OrderedWork::inOrder<std::int64_t>(20, GetParam(), 1'000, stop.get_token(), produce,
                     [&](std::int64_t index, std::int64_t) {
                         consumed.push_back(index);
                         if (index == 2)
                             stop.request_stop();
                     }),
        CancellationError);
    EXPECT_EQ(consumed, (std::vector<std::int64_t>{0, 1, 2}));

    EXPECT_THROW(OrderedWork::inOrder<std::int64_t>(20, GetParam(), 1'000, {}, produce,
                     [](std::int64_t index, std::int64_t) {
                         if (index == 3)
                             throw std::runtime_error("consumer");
                     }),
        std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(Lanes,
    InOrder,
    testing::Values(std::int64_t{1}, std::int64_t{2}, std::int64_t{4}),
    [](const testing::TestParamInfo<std::int64_t>& info) { return std::to_string(info.param) + "Lanes"; });

TEST(OrderedWork, lanesAreAtLeastOneAndAtMostFourAndTheInputs)
{
    EXPECT_EQ(OrderedWork::lanes(0), 1);
    EXPECT_EQ(OrderedWork::lanes(1), 1);
    EXPECT_LE(OrderedWork::lanes(2), 2);
    EXPECT_GE(OrderedWork::lanes(100), 1);
    EXPECT_LE(OrderedWork::lanes(100), 4);
}

} // namespace
