#include "Files/ConcurrentDigests.h"

#include "Core/Cancellation.h"
#include "Platform/IdleCores.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace Quillet::ConcurrentDigests {

namespace {

struct Slot
{
    std::optional<SHA256::FileDigest> digest;
    std::exception_ptr failure;
};

// Stops the workers on every way out of the call, before their threads are joined.
struct StopOnExit
{
    std::stop_source& source;
    ~StopOnExit() { source.request_stop(); }
};

} // namespace

std::size_t idleWorkers()
{
    constexpr double most = 8;
    return static_cast<std::size_t>(std::clamp(idleCores(), static_cast<double>(defaultWorkers), most));
}

void ofFiles(std::span<const std::filesystem::path> files,
    std::int64_t limit,
    const Visitor& visit,
    std::stop_token stop,
    std::size_t workers)
{
    const std::size_t count = files.size();
    const std::size_t threads
        = std::min({workers, count, static_cast<std::size_t>(std::max(1u, std::thread::hardware_concurrency()))});
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            visit(i, SHA256::ofFile(files[i], limit, stop));
        return;
    }

    std::stop_source cancel;
    const std::stop_callback forward(stop, [&cancel] { cancel.request_stop(); });
    std::vector<Slot> slots(count);
    std::vector<bool> done(count, false);
    std::mutex mutex;
    std::condition_variable finished;
    std::atomic<std::size_t> next = 0;

    auto work = [&] {
        const std::stop_token token = cancel.get_token();
        for (std::size_t i = next++; i < count; i = next++) {
            Slot slot;
            try {
                slot.digest = SHA256::ofFile(files[i], limit, token);
            } catch (...) {
                slot.failure = std::current_exception();
            }
            {
                const std::lock_guard lock(mutex);
                slots[i] = std::move(slot);
                done[i] = true;
            }
            finished.notify_all();
        }
    };
    std::vector<std::jthread> pool;
    const StopOnExit stopOnExit{cancel};
    pool.reserve(threads);
    try {
        for (std::size_t t = 0; t < threads; ++t)
            pool.emplace_back(work);
    } catch (const std::system_error&) {
        // No thread to be had: the ones that started do the work, or this one does.
        if (pool.empty())
            work();
    }

    for (std::size_t i = 0; i < count; ++i) {
        Slot slot;
        {
            std::unique_lock lock(mutex);
            finished.wait(lock, [&] { return done[i]; });
            slot = std::move(slots[i]);
        }
        if (slot.failure)
            std::rethrow_exception(slot.failure);
        throwIfStopRequested(stop);
        visit(i, *slot.digest);
    }
}

} // namespace Quillet::ConcurrentDigests
