#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Processors/PDFTasks.h"

namespace Quillet::PDFTasks {

namespace {

constexpr std::int64_t maximumEdge = 10'000;
constexpr double pngQuality = 0.85;
constexpr std::int64_t maximumWorkers = 4;
// Each extra worker parses its own copy of the input; past this much in copies, fewer workers.
constexpr std::size_t maximumCopiedBytes = 256'000'000;

std::string pageName(std::int64_t number)
{
    char name[32];
    std::snprintf(name, sizeof name, "Page-%03lld.png", static_cast<long long>(number));
    return name;
}

std::int64_t workerCount(const PDFDocument& document)
{
    const auto cores = static_cast<std::int64_t>(std::max(1u, std::thread::hardware_concurrency()));
    std::int64_t workers = std::min({cores, maximumWorkers, document.pageCount()});
    const std::size_t size = std::max<std::size_t>(1, document.bytes().size());
    workers = std::min<std::int64_t>(workers, 1 + static_cast<std::int64_t>(maximumCopiedBytes / size));
    return std::max<std::int64_t>(1, workers);
}

// Pages are rendered and encoded by several workers, each with its own parse of the document
// (neither parser may be shared between threads), and written here in page order. A worker runs
// at most `window` pages ahead of the writer, which bounds the encoded pages held in memory.
class PageRenderer
{
public:
    PageRenderer(PDFDocument& document, std::int64_t dpi, const std::stop_token& stop)
        : m_document(document), m_dpi(dpi), m_stop(stop), m_slots(static_cast<std::size_t>(document.pageCount()))
    { }

    ~PageRenderer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_abandoned = true;
        }
        m_changed.notify_all();
        m_workers.clear(); // joins
    }

    PageRenderer(const PageRenderer&) = delete;
    PageRenderer& operator=(const PageRenderer&) = delete;

    void start(std::int64_t workers)
    {
        m_window = 2 * workers;
        m_workers.emplace_back([this] { work(m_document); });
        for (std::int64_t i = 1; i < workers; ++i) {
            m_workers.emplace_back([this] {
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

    // The encoded page `index`, waiting for it; rethrows what its worker met.
    std::vector<std::byte> take(std::int64_t index)
    {
        std::unique_lock lock(m_mutex);
        Slot& slot = m_slots[static_cast<std::size_t>(index)];
        m_changed.wait(lock, [&] { return slot.png || slot.error; });
        if (slot.error)
            std::rethrow_exception(slot.error);
        std::vector<std::byte> png = std::move(*slot.png);
        slot.png.reset();
        m_written = index + 1;
        lock.unlock();
        m_changed.notify_all();
        return png;
    }

private:
    struct Slot
    {
        std::optional<std::vector<std::byte>> png;
        std::exception_ptr error;
    };

    void work(const PDFDocument& document)
    {
        const auto count = static_cast<std::int64_t>(m_slots.size());
        for (;;) {
            std::int64_t index = 0;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_abandoned || m_next >= count || m_next < m_written + m_window; });
                if (m_abandoned || m_next >= count)
                    return;
                index = m_next++;
            }
            Slot done;
            try {
                throwIfStopRequested(m_stop);
                // The bitmap lives only in this scope; only the encoded page is kept.
                const ImageProcessor::Image image = PDFProcessor::render(document, index, m_dpi, maximumEdge);
                done.png = ImageProcessor::encode(image, ImageFormat::png, pngQuality);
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
    const std::int64_t m_dpi;
    const std::stop_token& m_stop;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Slot> m_slots;
    std::int64_t m_next = 0;
    std::int64_t m_written = 0;
    std::int64_t m_window = 1;
    bool m_abandoned = false;
    // Last, so that the workers are joined before anything they use goes away.
    std::vector<std::jthread> m_workers;
};

} // namespace

std::string toImages(PDFDocument& document, std::int64_t dpi, const Run& run)
{
    const std::int64_t count = document.pageCount();
    PageRenderer renderer(document, dpi, run.stop);
    renderer.start(workerCount(document));
    for (std::int64_t index = 0; index < count; ++index) {
        throwIfStopRequested(run.stop);
        const std::vector<std::byte> png = renderer.take(index);
        run.transaction.write(png, pageName(index + 1), run.stop);
        run.report(static_cast<double>(index + 1) * 0.9 / static_cast<double>(count),
            "Rendered page " + std::to_string(index + 1) + " of " + std::to_string(count));
    }
    return "Exported " + std::to_string(count) + " pages as PNG at " + std::to_string(dpi)
        + " dpi (10,000-pixel edge limit). Originals preserved.";
}

} // namespace Quillet::PDFTasks
