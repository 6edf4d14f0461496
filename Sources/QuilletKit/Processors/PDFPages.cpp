#include <algorithm>
#include <map>
#include <set>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "Catalog/CountedSentences.h"
#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Processors/PDFTasks.h"

namespace Quillet::PDFTasks {

namespace {

using Code = QuilletError::Code;

// Runs `edit` on every page of the read document.
template <typename Edit> void editPages(PDFDocument& document, const Run& run, Edit edit)
{
    readingPDF([&] {
        // The page list is taken once, before the first edit.
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(document.qpdf()).getAllPages();
        for (std::size_t index = 0; index < pages.size(); ++index) {
            throwIfStopRequested(run.stop);
            edit(static_cast<std::int64_t>(index), pages[index]);
        }
    });
}

// Counts the bytes piped into it.
class CountingSink : public Pipeline
{
public:
    CountingSink() : Pipeline("stream size", nullptr) { }
    void write(unsigned char const*, size_t length) override { m_bytes += static_cast<std::int64_t>(length); }
    void finish() override { }
    std::int64_t bytes() const noexcept { return m_bytes; }

private:
    std::int64_t m_bytes = 0;
};

// Refuses, before anything is copied or written, a split whose parts would together hold more than
// `budget` bytes of streams. Each part gets its own copy of every stream its pages reach (contents,
// resources, annotations and their fields and appearances), so a resource shared by every page counts
// once per part. Other pages are not followed, as copying a page does not follow them either.
void requireWithinBudget(PDFDocument& document, std::int64_t pagesPerFile, std::int64_t budget, const Run& run)
{
    readingPDF([&] {
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(document.qpdf()).getAllPages();
        const auto count = static_cast<std::int64_t>(pages.size());
        // A stream's stored size, measured once however many parts hold it.
        std::map<QPDFObjGen, std::int64_t> sizes;
        std::int64_t total = 0;
        for (std::int64_t start = 0; start < count; start += pagesPerFile) {
            throwIfStopRequested(run.stop);
            std::set<QPDFObjGen> seen;
            std::vector<QPDFObjectHandle> pending;
            for (std::int64_t index = start; index < std::min(start + pagesPerFile, count); ++index) {
                QPDFObjectHandle page = pages[static_cast<std::size_t>(index)].getObjectHandle();
                seen.insert(page.getObjGen());
                for (const auto& [key, value] : page.ditems()) {
                    if (key != "/Parent")
                        pending.push_back(value);
                }
                // Resources inherited from the page tree travel with the copied page.
                pending.push_back(pages[static_cast<std::size_t>(index)].getAttribute("/Resources", false));
            }
            while (!pending.empty()) {
                QPDFObjectHandle object = pending.back(); // a handle: copying it shares the object
                pending.pop_back();
                if (object.isIndirect() && (!seen.insert(object.getObjGen()).second || object.isPageObject()))
                    continue;
                if (object.isStream()) {
                    auto [entry, isNew] = sizes.try_emplace(object.getObjGen(), 0);
                    if (isNew) {
                        // As stored: the copy keeps the stream's filters.
                        CountingSink sink;
                        object.pipeStreamData(&sink, 0, qpdf_dl_none, true);
                        entry->second = sink.bytes();
                    }
                    total += entry->second;
                    if (total > budget)
                        throw QuilletError(Code::workloadTooLarge, "the parts would pass the write budget");
                    object = object.getDict();
                }
                if (object.isDictionary()) {
                    for (const auto& [key, value] : object.ditems())
                        pending.push_back(value);
                } else if (object.isArray()) {
                    for (const QPDFObjectHandle& item : object.aitems())
                        pending.push_back(item);
                }
            }
        }
    });
}

} // namespace

std::string split(PDFDocument& document, std::int64_t pagesPerFile, const Run& run, std::int64_t budget)
{
    const std::int64_t count = document.pageCount();
    if (pagesPerFile < 1)
        throw QuilletError(Code::invalidOptions, "no pages per file");
    requireWithinBudget(document, pagesPerFile, budget, run);
    const PDFProcessor::PopplerTablesHeld tables;
    std::int64_t groups = 0;
    for (std::int64_t start = 0; start < count; start += pagesPerFile) {
        const std::int64_t end = std::min(start + pagesPerFile, count);
        std::vector<std::int64_t> indexes;
        for (std::int64_t index = start; index < end; ++index)
            indexes.push_back(index);
        const std::unique_ptr<QPDF> group = copyPages(document, indexes, run.stop);
        const std::vector<std::byte> bytes = written(*group);
        PDFProcessor::verify(bytes, end - start);
        ++groups;
        run.transaction.write(bytes, numberedName("Part-", groups, ".pdf"), run.stop);
        run.report(
            static_cast<double>(end) * 0.9 / static_cast<double>(count), CountedSentences::savedPageGroups(groups));
    }
    return CountedSentences::splitPages(count, groups);
}

std::string extract(PDFDocument& document, std::span<const std::int64_t> pages, const Run& run)
{
    const std::vector<std::int64_t> indexes = selected(pages, document.pageCount());
    const std::unique_ptr<QPDF> copy = copyPages(document, indexes, run.stop);
    return save(*copy, static_cast<std::int64_t>(indexes.size()), "Extracted.pdf", run);
}

// Builds the result from the pages that remain, in their old order. The set makes a page named
// twice count once.
std::string remove(PDFDocument& document, std::span<const std::int64_t> pages, const Run& run)
{
    const std::int64_t count = document.pageCount();
    const std::vector<std::int64_t> removed = selected(pages, count);
    const std::set<std::int64_t> gone(removed.begin(), removed.end());
    std::vector<std::int64_t> kept;
    for (std::int64_t index = 0; index < count; ++index) {
        if (!gone.contains(index))
            kept.push_back(index);
    }
    // A PDF needs at least one page, so removing them all is refused as a bad choice before any
    // copying.
    if (kept.empty())
        throw QuilletError(Code::invalidOptions, "every page removed");
    const std::unique_ptr<QPDF> copy = copyPages(document, kept, run.stop);
    return save(*copy, static_cast<std::int64_t>(kept.size()), "Edited.pdf", run);
}

std::string rotate(PDFDocument& document, std::span<const std::int64_t> pages, std::int64_t degrees, const Run& run)
{
    const std::int64_t count = document.pageCount();
    const std::vector<std::int64_t> indexes = selected(pages, count);
    // /Rotate takes multiples of 90 only. This is tested before the first page is changed.
    if (degrees % 90 != 0)
        throw QuilletError(Code::invalidOptions, "not a quarter turn");
    const std::set<std::int64_t> turned(indexes.begin(), indexes.end());
    editPages(document, run, [&](std::int64_t index, QPDFPageObjectHelper& page) {
        if (!turned.contains(index))
            return;
        // Adds to the rotation the page shows (its own or an inherited one), kept within 0 to 270.
        const int total = (PDFProcessor::rotation(page.getObjectHandle()) + static_cast<int>(degrees % 360)) % 360;
        // Written on the page itself, so a value inherited from a parent node stays put for the
        // other pages. A page showing 270 and turned by 180 gets 450 % 360 = 90.
        page.getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(total));
    });
    return save(document.qpdf(), count, "Edited.pdf", run);
}

std::string reorder(PDFDocument& document, std::span<const std::int64_t> pages, const Run& run)
{
    const std::int64_t count = document.pageCount();
    if (static_cast<std::int64_t>(pages.size()) != count)
        throw QuilletError(Code::invalidOptions, "the order does not name every page");
    const std::vector<std::int64_t> indexes = selected(pages, count);
    // With the length check above, this stops one page from standing in for another: indexes 0, 0,
    // 2 make a set of 2 against a list of 3.
    if (std::set<std::int64_t>(indexes.begin(), indexes.end()).size() != indexes.size())
        throw QuilletError(Code::invalidOptions, "a page named twice");
    const std::unique_ptr<QPDF> copy = copyPages(document, indexes, run.stop);
    return save(*copy, count, "Edited.pdf", run);
}

// The inset is a share of the visible box and is taken off every side, so 10 leaves 80 per cent of
// the width and height. Cropping again works from the already cropped box.
std::string crop(PDFDocument& document, std::int64_t insetPercent, const Run& run)
{
    const double share = static_cast<double>(insetPercent) / 100.0;
    editPages(document, run, [&](std::int64_t, QPDFPageObjectHelper& page) {
        // The box a viewer shows, so the result always lies inside the media box.
        const PDFProcessor::PageArea shown = PDFProcessor::visibleArea(page.getObjectHandle());
        // For a 595 × 842 page at the origin and 10 per cent, dx is 59.5 and dy 84.2, giving the
        // box 59.5, 84.2, 535.5, 757.8.
        const double dx = shown.width() * share;
        const double dy = shown.height() * share;
        page.getObjectHandle().replaceKey("/CropBox",
            QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{QPDFObjectHandle::newReal(shown.left + dx),
                QPDFObjectHandle::newReal(shown.bottom + dy), QPDFObjectHandle::newReal(shown.right - dx),
                QPDFObjectHandle::newReal(shown.top - dy)}));
    });
    return save(document.qpdf(), document.pageCount(), "Edited.pdf", run);
}

} // namespace Quillet::PDFTasks
