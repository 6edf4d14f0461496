#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "Core/Cancellation.h"
#include "Processors/PDFTasks.h"

namespace Quillet::PDFTasks {

namespace {

constexpr std::int64_t maximumWorkers = 4;
// Each extra worker parses its own copy of the input; past this much in copies, fewer workers.
constexpr std::size_t maximumCopiedBytes = 256'000'000;

// The outputs are made by several workers, each with its own parse of the document, and taken here
// in order. A worker runs at most `window` outputs ahead of the taker, which bounds what is held.
class Workers
{
public:
    Workers(PDFDocument& document, std::int64_t count, const std::stop_token& stop, const Producer& produce)
        : m_document(document), m_stop(stop), m_produce(produce), m_slots(static_cast<std::size_t>(count))
    { }

    ~Workers()
    {
        {
            std::lock_guard lock(m_mutex);
            m_abandoned = true;
        }
        m_changed.notify_all();
        m_threads.clear(); // joins
    }

    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    void start(std::int64_t workers)
    {
        m_window = 2 * workers;
        m_threads.emplace_back([this] { work(m_document); });
        for (std::int64_t i = 1; i < workers; ++i) {
            m_threads.emplace_back([this] {
                std::optional<PDFDocument> own;
                try {
                    own.emplace(PDFProcessor::open(
                        std::vector<std::byte>(m_document.bytes().begin(), m_document.bytes().end())));
                } catch (...) {
                    return; // the other workers carry on
                }
                work(*own);
            });
        }
    }

    // Output `index`, waiting for it; rethrows what its worker met.
    std::vector<std::byte> take(std::int64_t index)
    {
        std::unique_lock lock(m_mutex);
        Slot& slot = m_slots[static_cast<std::size_t>(index)];
        m_changed.wait(lock, [&] { return slot.bytes || slot.error; });
        if (slot.error)
            std::rethrow_exception(slot.error);
        std::vector<std::byte> bytes = std::move(*slot.bytes);
        slot.bytes.reset();
        m_taken = index + 1;
        lock.unlock();
        m_changed.notify_all();
        return bytes;
    }

private:
    struct Slot
    {
        std::optional<std::vector<std::byte>> bytes;
        std::exception_ptr error;
    };

    void work(PDFDocument& document)
    {
        const auto count = static_cast<std::int64_t>(m_slots.size());
        for (;;) {
            std::int64_t index = 0;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_abandoned || m_next >= count || m_next < m_taken + m_window; });
                if (m_abandoned || m_next >= count)
                    return;
                index = m_next++;
            }
            Slot done;
            try {
                throwIfStopRequested(m_stop);
                done.bytes = m_produce(document, index);
            } catch (...) {
                done.error = std::current_exception();
            }
            {
                std::lock_guard lock(m_mutex);
                m_slots[static_cast<std::size_t>(index)] = std::move(done);
            }
            m_changed.notify_all();
        }
    }

    PDFDocument& m_document;
    const std::stop_token& m_stop;
    const Producer& m_produce;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Slot> m_slots;
    std::int64_t m_next = 0;
    std::int64_t m_taken = 0;
    std::int64_t m_window = 1;
    bool m_abandoned = false;
    // Last, so that the threads are joined before anything they use goes away.
    std::vector<std::jthread> m_threads;
};

} // namespace

std::int64_t workerCount(std::int64_t cores, std::int64_t outputs, std::size_t inputBytes, std::int64_t imageBytes)
{
    std::int64_t workers = std::min({cores, maximumWorkers, outputs});
    const std::size_t size = std::max<std::size_t>(1, inputBytes);
    workers = std::min<std::int64_t>(workers, 1 + static_cast<std::int64_t>(maximumCopiedBytes / size));
    if (imageBytes > 0)
        workers = std::min(workers, PDFProcessor::maximumRenderingImageBytes / imageBytes);
    return std::max<std::int64_t>(1, workers);
}

void produceInOrder(PDFDocument& document,
    std::int64_t count,
    std::int64_t imageBytes,
    const std::stop_token& stop,
    const Producer& produce,
    const std::function<void(std::int64_t, std::vector<std::byte>)>& consume,
    std::int64_t mostWorkers)
{
    Workers workers(document, count, stop, produce);
    const auto cores = static_cast<std::int64_t>(std::max(1u, std::thread::hardware_concurrency()));
    workers.start(std::clamp<std::int64_t>(
        workerCount(cores, count, document.bytes().size(), imageBytes), 1, std::max<std::int64_t>(1, mostWorkers)));
    for (std::int64_t index = 0; index < count; ++index) {
        throwIfStopRequested(stop);
        consume(index, workers.take(index));
    }
}

} // namespace Quillet::PDFTasks
