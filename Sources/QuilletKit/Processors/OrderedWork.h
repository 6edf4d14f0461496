#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "Core/Cancellation.h"

// Work on a run's inputs on a few threads, handed back in input order: decoding pictures is mostly
// single-threaded entropy coding, so inputs side by side are where the cores go. Each input's work
// says what memory it is about to hold before holding it, and waits while the inputs in hand would
// pass the run's budget; the input due next never waits, so the run always moves on and holds at
// most the budget plus that one input. Threads are made and joined inside the call.
namespace Quillet::OrderedWork {

// Called by an input's work with the bytes it is about to hold, any number of times; they count
// until that input is consumed. Blocks as said above.
using Reserve = std::function<void(std::int64_t bytes)>;

template <typename Item> using Producer = std::function<Item(std::int64_t index, const Reserve& reserve)>;
template <typename Item> using Consumer = std::function<void(std::int64_t index, Item item)>;

// Threads for `count` inputs: one per core, at most four (more only raise the peak memory), never
// more than the inputs; at least one.
inline std::int64_t lanes(std::int64_t count)
{
    const auto cores = static_cast<std::int64_t>(std::max(1U, std::thread::hardware_concurrency()));
    return std::max<std::int64_t>(1, std::min({cores, std::int64_t{4}, count}));
}

namespace Detail {

template <typename Item> class Pool
{
public:
    Pool(std::int64_t count, std::int64_t budget, const std::stop_token& stop, const Producer<Item>& produce)
        : m_budget(budget), m_stop(stop), m_produce(produce), m_slots(static_cast<std::size_t>(count))
    { }

    ~Pool()
    {
        {
            std::lock_guard lock(m_mutex);
            m_abandoned = true;
        }
        m_changed.notify_all();
        m_threads.clear(); // joins
    }

    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    void start(std::int64_t lanes)
    {
        // Finished inputs wait for their turn; this many at most are started ahead of it.
        m_window = 2 * lanes;
        for (std::int64_t i = 0; i < lanes; ++i)
            m_threads.emplace_back([this] { work(); });
    }

    // Input `index`'s item, waiting for it; rethrows what its work threw.
    Item take(std::int64_t index)
    {
        std::unique_lock lock(m_mutex);
        Slot& slot = m_slots[static_cast<std::size_t>(index)];
        m_changed.wait(lock, [&] { return slot.isDone; });
        if (slot.error)
            std::rethrow_exception(slot.error);
        Item item = std::move(*slot.item);
        slot.item.reset();
        return item;
    }

    // Input `index` was consumed: what it held no longer counts, and the next is due.
    void release(std::int64_t index)
    {
        {
            std::lock_guard lock(m_mutex);
            Slot& slot = m_slots[static_cast<std::size_t>(index)];
            m_held -= slot.weight;
            slot.weight = 0;
            m_due = index + 1;
        }
        m_changed.notify_all();
    }

private:
    struct Slot
    {
        std::optional<Item> item;
        std::exception_ptr error;
        std::int64_t weight = 0;
        bool isDone = false;
    };

    void reserve(std::int64_t index, std::int64_t bytes)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_abandoned || index == m_due || m_held + bytes <= m_budget; });
        m_held += bytes;
        m_slots[static_cast<std::size_t>(index)].weight += bytes;
    }

    void work()
    {
        const auto count = static_cast<std::int64_t>(m_slots.size());
        for (;;) {
            std::int64_t index = 0;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_abandoned || m_next >= count || m_next < m_due + m_window; });
                if (m_abandoned || m_next >= count)
                    return;
                index = m_next++;
            }
            const Reserve reserve = [this, index](std::int64_t bytes) { this->reserve(index, bytes); };
            std::optional<Item> item;
            std::exception_ptr error;
            try {
                throwIfStopRequested(m_stop);
                item.emplace(m_produce(index, reserve));
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(m_mutex);
                Slot& slot = m_slots[static_cast<std::size_t>(index)];
                slot.item = std::move(item);
                slot.error = error;
                slot.isDone = true;
            }
            m_changed.notify_all();
        }
    }

    const std::int64_t m_budget;
    const std::stop_token& m_stop;
    const Producer<Item>& m_produce;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Slot> m_slots;
    std::int64_t m_next = 0;
    std::int64_t m_due = 0;
    std::int64_t m_held = 0;
    std::int64_t m_window = 1;
    bool m_abandoned = false;
    // Last, so that the threads are joined before anything they use goes away.
    std::vector<std::jthread> m_threads;
};

} // namespace Detail

// Makes the items of inputs 0 to `count` - 1 with `produce` on `lanes` threads (on this thread
// alone when `lanes` is 1), holding at most `budget` bytes as reserved (see above), and hands each
// to `consume` on this thread in index order. Checks `stop` before each input on both sides. What
// `produce` throws for an input is rethrown here when that input is due, and what `consume` throws
// passes on; every thread has ended when this returns or throws.
template <typename Item>
void inOrder(std::int64_t count,
    std::int64_t lanes,
    std::int64_t budget,
    const std::stop_token& stop,
    const Producer<Item>& produce,
    const Consumer<Item>& consume)
{
    if (lanes <= 1) {
        const Reserve nothing = [](std::int64_t) {};
        for (std::int64_t index = 0; index < count; ++index) {
            throwIfStopRequested(stop);
            consume(index, produce(index, nothing));
        }
        return;
    }
    Detail::Pool<Item> pool(count, budget, stop, produce);
    pool.start(lanes);
    for (std::int64_t index = 0; index < count; ++index) {
        throwIfStopRequested(stop);
        consume(index, pool.take(index));
        pool.release(index);
    }
}

} // namespace Quillet::OrderedWork
