#include "Processors/PDFDocument.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>

#include <glib-object.h>
#include <poppler.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Constants.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QUtil.hh>

#include "Core/QuilletError.h"
#include "Files/FileSafety.h"
#include "Processors/GraphicsHandles.h"
#include "Processors/PDFRenderer.h"
#include "Processors/PDFTasks.h"

namespace Quillet::PDFProcessor {

namespace {

using Code = QuilletError::Code;

// Object streams written by PDF tools hold a few hundred small objects; this is far above any.
constexpr std::int64_t maximumObjectStreamBytes = 64'000'000;

// A rectangle array with four finite numbers, normalised so that left <= right and bottom <= top.
std::optional<Box> finiteBox(QPDFObjectHandle rectangle)
{
    if (!rectangle.isArray() || rectangle.getArrayNItems() != 4)
        return std::nullopt;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle item = rectangle.getArrayItem(i);
        if (!item.isNumber())
            return std::nullopt;
        values[i] = item.getNumericValue();
        if (!std::isfinite(values[i]))
            return std::nullopt;
    }
    // PDF allows any two opposite corners, so [612 792 0 0] becomes left 0, bottom 0, right 612,
    // top 792.
    return Box{std::min(values[0], values[2]), std::min(values[1], values[3]), std::max(values[0], values[2]),
        std::max(values[1], values[3])};
}

// The box may be inherited from a parent node, which getAttribute follows. Passing false keeps it
// from copying a shared value into the page, so looking does not change the document.
std::optional<Box> mediaBox(QPDFObjectHandle page)
{
    return finiteBox(QPDFPageObjectHelper(page).getAttribute("/MediaBox", false));
}

// A page with no box, no area or a side beyond maximumPageSide is unusable. A missing box is
// tested first, before it is dereferenced.
bool isUsableMediaBox(const std::optional<Box>& media)
{
    return media && media->width() > 0 && media->height() > 0 && media->width() <= maximumPageSide
        && media->height() <= maximumPageSide;
}

// Looser than finiteBox, as it does not ask for finite values. visibleBox needs the difference: an
// array of the wrong shape is ignored, while four numbers that are not finite make the page
// unusable.
bool isRectangleOfNumbers(QPDFObjectHandle value)
{
    if (!value.isArray() || value.getArrayNItems() != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (!value.getArrayItem(i).isNumber())
            return false;
    }
    return true;
}

// What a viewer shows: the crop box cut to the media box, or the media box when there is no crop
// box (the renderer, too, ignores one that is not four numbers). Empty when a crop box of four
// numbers is not finite or does not overlap the media box: such a page has nothing to show.
std::optional<Box> visibleBox(QPDFObjectHandle page, const Box& media)
{
    QPDFObjectHandle value = QPDFPageObjectHelper(page).getAttribute("/CropBox", false);
    if (!isRectangleOfNumbers(value))
        return media;
    const std::optional<Box> crop = finiteBox(value);
    if (!crop)
        return std::nullopt;
    // The intersection takes the inner edge on each side. Media 0, 0, 612, 792 with crop -50, 100,
    // 700, 900 gives 0, 100, 612, 792.
    const Box cut{std::max(crop->left, media.left), std::max(crop->bottom, media.bottom),
        std::min(crop->right, media.right), std::min(crop->top, media.top)};
    // Boxes that merely touch have a width or height of 0 and count as not overlapping.
    if (!(cut.width() > 0) || !(cut.height() > 0))
        return std::nullopt;
    return cut;
}

} // namespace

// An input as qpdf reads it in place: the same answers as qpdf's BufferInputSource over its bytes
// would give, read through a window so that the parser's many small reads are not each a call.
// The first failed read is kept, as qpdf turns some failures into warnings and reads on.
class InPlaceSource : public InputSource
{
public:
    InPlaceSource(std::shared_ptr<const FileSafety::InPlaceInput> input, std::string name)
        : m_input(std::move(input)), m_size(m_input->size()), m_name(std::move(name))
    { }

    qpdf_offset_t findAndSkipNextEOL() override
    {
        if (m_position >= m_size) {
            last_offset = m_size;
            m_position = m_size;
            return m_size;
        }
        qpdf_offset_t at = m_position;
        while (at < m_size && !isEOL(byteAt(at)))
            ++at;
        if (at >= m_size) {
            m_position = m_size;
            return m_size;
        }
        m_position = at + 1;
        while (m_position < m_size && isEOL(byteAt(m_position)))
            ++m_position;
        return at;
    }
    std::string const& getName() const override { return m_name; }
    qpdf_offset_t tell() override { return m_position; }
    void seek(qpdf_offset_t offset, int whence) override
    {
        switch (whence) {
        case SEEK_SET:
            m_position = offset;
            break;
        case SEEK_END:
            m_position = m_size + offset;
            break;
        case SEEK_CUR:
            m_position += offset;
            break;
        default:
            throw std::logic_error("invalid seek");
        }
        if (m_position < 0)
            throw std::runtime_error(m_name + ": seek before beginning of buffer");
    }
    void rewind() override { m_position = 0; }
    size_t read(char* buffer, size_t length) override
    {
        if (m_position < 0)
            throw std::logic_error("read before the start");
        if (m_position >= m_size) {
            last_offset = m_size;
            return 0;
        }
        last_offset = m_position;
        const auto count = static_cast<std::size_t>(std::min<qpdf_offset_t>(m_size - m_position,
            static_cast<qpdf_offset_t>(std::min<std::size_t>(length, std::numeric_limits<qpdf_offset_t>::max()))));
        if (count >= windowSize) {
            readAt(m_position, std::span(reinterpret_cast<std::byte*>(buffer), count));
        } else {
            if (m_position < m_windowStart || m_position + static_cast<qpdf_offset_t>(count) > windowEnd())
                fill(m_position);
            std::memcpy(buffer, m_window.data() + (m_position - m_windowStart), count);
        }
        m_position += static_cast<qpdf_offset_t>(count);
        return count;
    }
    void unreadCh(char) override
    {
        if (m_position > 0)
            --m_position;
    }

    std::int64_t size() const noexcept { return m_size; }
    const FileSafety::InPlaceInput& input() const noexcept { return *m_input; }

    void rethrowFailure() const
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    static constexpr std::size_t windowSize = 65'536;

    static bool isEOL(char c) noexcept { return c == '\r' || c == '\n'; }
    qpdf_offset_t windowEnd() const noexcept { return m_windowStart + static_cast<qpdf_offset_t>(m_windowLength); }

    char byteAt(qpdf_offset_t offset)
    {
        if (offset < m_windowStart || offset >= windowEnd())
            fill(offset);
        return m_window[static_cast<std::size_t>(offset - m_windowStart)];
    }
    void fill(qpdf_offset_t offset)
    {
        m_window.resize(windowSize);
        m_windowStart = offset;
        m_windowLength = 0;
        const auto length = static_cast<std::size_t>(std::min<qpdf_offset_t>(m_size - offset, windowSize));
        readAt(offset, std::span(reinterpret_cast<std::byte*>(m_window.data()), length));
        m_windowLength = length;
    }
    void readAt(qpdf_offset_t offset, std::span<std::byte> into)
    {
        try {
            m_input->readAt(offset, into);
        } catch (...) {
            if (!m_failure)
                m_failure = std::current_exception();
            throw;
        }
    }

    std::shared_ptr<const FileSafety::InPlaceInput> m_input;
    qpdf_offset_t m_size;
    std::string m_name;
    qpdf_offset_t m_position = 0;
    std::vector<char> m_window;
    qpdf_offset_t m_windowStart = 0;
    std::size_t m_windowLength = 0;
    std::exception_ptr m_failure;
};

// Every parse of an input, and so every later render of it, comes through here.
PDFDocument::PDFDocument(std::vector<std::byte> bytes) : m_bytes(std::move(bytes)), m_qpdf(std::make_unique<QPDF>())
{
    PDFTasks::quietPoppler();
}

PDFDocument::PDFDocument(PDFDocument&&) noexcept = default;
// Both parsers go before the bytes they read from; the defaulted assignment would free the bytes first.
PDFDocument& PDFDocument::operator=(PDFDocument&& other) noexcept
{
    if (this != &other) {
        m_renderer.reset();
        m_qpdf.reset();
        m_bytes = std::move(other.m_bytes);
        m_source = std::move(other.m_source);
        m_qpdf = std::move(other.m_qpdf);
        m_renderer = std::move(other.m_renderer);
    }
    return *this;
}
PDFDocument::~PDFDocument() = default;

std::int64_t PDFDocument::pageCount() const
{
    return static_cast<std::int64_t>(m_qpdf->getAllPages().size());
}

std::int64_t PDFDocument::size() const noexcept
{
    return m_source ? m_source->size() : static_cast<std::int64_t>(m_bytes.size());
}

void PDFDocument::writeInput(OutputTransaction& transaction, std::string_view name, const std::stop_token& stop) const
{
    if (!m_source) {
        transaction.write(m_bytes, name, stop);
        return;
    }
    transaction.writeStream(
        name,
        [&](const OutputTransaction::ChunkWriter& write) {
            std::vector<std::byte> piece;
            for (std::int64_t offset = 0; offset < size();) {
                piece.resize(static_cast<std::size_t>(
                    std::min(static_cast<std::int64_t>(FileSafety::readPieceSize), size() - offset)));
                m_source->input().readAt(offset, piece);
                write(piece);
                offset += static_cast<std::int64_t>(piece.size());
            }
        },
        stop);
}

void PDFDocument::requireUnchanged() const
{
    if (!m_source)
        return;
    m_source->rethrowFailure();
    m_source->input().requireUnchanged();
}

namespace {

// A small stream can inflate past what may be held: decoding stops at the cap.
class CappedSink : public Pipeline
{
public:
    CappedSink() : Pipeline("object stream", nullptr) { }
    void write(unsigned char const* data, size_t length) override
    {
        // Tested before appending, so the memory held stays within the cap however far the stream
        // would inflate.
        if (m_data.size() + length > static_cast<std::size_t>(maximumObjectStreamBytes)) {
            // Lets scanObjectStream recognise this refusal even if the exception is absorbed while
            // the stream is being piped.
            m_isOverflowing = true;
            throw QuilletError(Code::workloadTooLarge, "object stream too large");
        }
        m_data.append(reinterpret_cast<const char*>(data), length);
    }
    void finish() override { }
    bool isOverflowing() const noexcept { return m_isOverflowing; }
    std::span<const std::byte> bytes() const noexcept
    {
        return {reinterpret_cast<const std::byte*>(m_data.data()), m_data.size()};
    }

private:
    std::string m_data;
    bool m_isOverflowing = false;
};

// Walks the page tree before qpdf or poppler do: both recurse into it, and qpdf materialises every
// reference of a /Kids array, copying each repeated page. Before qpdf parses any object of the tree,
// the object's bytes are tokenised to count the references of its /Kids array, so a node listing
// one page millions of times is refused before anything is built from it. Throws invalidPDF for a
// tree deeper than maximumPageTreeDepth or with a loop, workloadTooLarge once more than `pageLimit`
// page references (or more nodes than such a tree needs) have been met.
class PageTreeWalk
{
public:
    // `input` reads the whole input, as qpdf's own source does.
    PageTreeWalk(QPDF& qpdf, std::shared_ptr<InputSource> input, std::int64_t pageLimit)
        : m_qpdf(qpdf)
        , m_input(std::move(input))
        , m_pageLimit(pageLimit)
        , m_nodeLimit(pageLimit + maximumPageTreeDepth)
        , m_referenceLimit(m_pageLimit + m_nodeLimit)
        , m_xref(qpdf.getXRefTable())
    { }

    // Uses an explicit stack instead of recursion, so a deep tree cannot exhaust the call stack.
    // Each handle goes through prepare before it is asked for its type or keys, because that
    // question makes qpdf parse the object.
    void walk()
    {
        QPDFObjectHandle root = m_qpdf.getTrailer().getKey("/Root");
        prepare(root, false);
        if (!root.isDictionary())
            return; // qpdf's own reading refuses it
        struct Node
        {
            QPDFObjectHandle handle;
            std::int64_t depth;
        };
        std::vector<Node> pending{{root.getKey("/Pages"), 1}};
        // A node met twice, below itself or in two branches, is a loop to qpdf as well.
        std::set<QPDFObjGen> visited;
        std::int64_t pages = 0;
        std::int64_t nodes = 0;
        while (!pending.empty()) {
            Node node = std::move(pending.back());
            pending.pop_back();
            prepare(node.handle, false);
            // Anything that is not a dictionary with a /Kids array counts as a leaf, including
            // damaged entries.
            QPDFObjectHandle kids = node.handle.isDictionary() ? node.handle.getKey("/Kids") : QPDFObjectHandle();
            prepare(kids, true);
            if (!kids.isArray()) {
                // Leaves are not recorded in `visited`, so a page listed three times counts three
                // times, matching the copies qpdf would make.
                if (++pages > m_pageLimit)
                    throw QuilletError(Code::workloadTooLarge, "too many page references");
                continue;
            }
            // Only nodes with children are tested, and the root node is at depth 1. A leaf may
            // therefore lie one level below the maximum.
            if (node.depth > maximumPageTreeDepth)
                throw QuilletError(Code::invalidPDF, "page tree too deep");
            // Identity exists only for indirect objects. The insertion fails when the same object
            // number and generation has been met before.
            if (node.handle.isIndirect() && !visited.insert(node.handle.getObjGen()).second)
                throw QuilletError(Code::invalidPDF, "page tree loop");
            if (++nodes > m_nodeLimit)
                throw QuilletError(Code::workloadTooLarge, "too many page tree nodes");
            const int count = kids.getArrayNItems();
            for (int index = 0; index < count; ++index)
                pending.push_back({kids.getArrayItem(index), node.depth + 1});
            // Bounds the stack itself, which could otherwise fill up across many nodes before
            // their entries are popped and counted.
            if (static_cast<std::int64_t>(pending.size()) > m_referenceLimit)
                throw QuilletError(Code::workloadTooLarge, "too many page references");
        }
    }

private:
    // Tokenises the object that `handle` refers to, unless qpdf has read it already.
    void prepare(const QPDFObjectHandle& handle, bool isKids)
    {
        if (!handle.isIndirect())
            return;
        const QPDFObjGen objGen = handle.getObjGen();
        if (isKids)
            m_kidsTargets.insert(objGen.getObj());
        const auto entry = m_xref.find(objGen);
        if (entry == m_xref.end())
            return;
        if (entry->second.getType() == 1) {
            if (!m_scannedObjects.insert(objGen).second)
                return;
            scan(*m_input, entry->second.getOffset(), false, isKids, {});
        } else if (entry->second.getType() == 2) {
            scanObjectStream(entry->second.getObjStreamNumber());
        }
        if (m_oversizedArrays.contains(objGen.getObj()) && m_kidsTargets.contains(objGen.getObj()))
            throw QuilletError(Code::workloadTooLarge, "too many page references");
    }

    // qpdf parses every object of an object stream as soon as one of them is needed, so the whole
    // stream is tokenised first: inline /Kids arrays and top-level arrays named as /Kids elsewhere.
    void scanObjectStream(int number)
    {
        // Marking the stream before preparing it also ends the recursion if object streams refer
        // to each other in a circle.
        if (!m_scannedStreams.insert(number).second)
            return;
        // Object streams have generation 0 by definition. The handle alone does not parse
        // anything, so prepare can still look at the raw bytes first.
        QPDFObjectHandle stream = m_qpdf.getObject(number, 0);
        prepare(stream, false);
        if (!stream.isStream())
            return;
        QPDFObjectHandle first = stream.getDict().getKey("/First");
        if (!first.isInteger() || first.getIntValue() < 0)
            return;
        CappedSink sink;
        bool filtered = false;
        const bool decodedWhole = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true);
        // Comes before the test of `decodedWhole`, as an overflowing stream may also look like one
        // that failed to decode and would then be passed over.
        if (sink.isOverflowing())
            throw QuilletError(Code::workloadTooLarge, "object stream too large");
        if (!decodedWhole)
            return; // qpdf's own reading refuses it
        const std::span<const std::byte> decoded = sink.bytes();

        // The header pairs object numbers with offsets relative to /First.
        auto header = source(decoded);
        QPDFTokenizer tokenizer;
        tokenizer.allowEOF();
        // Keyed by absolute offset in the decoded data, so that scan can find which object an
        // array belongs to. With /First 12 and a header of "7 0 9 25", this holds 12 for object 7
        // and 37 for object 9.
        std::map<qpdf_offset_t, int> objects;
        const auto firstOffset = static_cast<qpdf_offset_t>(first.getIntValue());
        while (header.first->tell() < firstOffset) {
            const auto objectNumber = tokenizer.readToken(header.first, "object stream");
            const auto offset = tokenizer.readToken(header.first, "object stream");
            // A malformed pair ends the table early, but the body is still scanned with what was
            // collected.
            if (!objectNumber.isInteger() || !offset.isInteger())
                break;
            objects[firstOffset + QUtil::string_to_ll(offset.getValue().c_str())]
                = QUtil::string_to_int(objectNumber.getValue().c_str());
        }
        auto body = source(decoded);
        scan(*body.first, firstOffset, true, false, objects);
    }

    using Source = std::pair<std::shared_ptr<InputSource>, std::unique_ptr<Buffer>>;

    // The buffer travels with its input because the input keeps only a raw pointer to it. Callers
    // hold the pair for as long as they read.
    static Source source(std::span<const std::byte> bytes)
    {
        // A Buffer made from a pointer does not own it: the bytes stay where they are.
        auto buffer = std::make_unique<Buffer>(
            const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(bytes.data())), bytes.size());
        auto input = std::make_shared<BufferInputSource>("page tree", buffer.get());
        return {std::move(input), std::move(buffer)};
    }

    // Counts the references held directly in each /Kids array (and, for `topIsKids`, in the object
    // itself) from `offset`: one object when `isStream` is false, up to the end otherwise, where a
    // top-level array is charged to the object `objects` places at its offset.
    void scan(InputSource& input,
        qpdf_offset_t offset,
        bool isStream,
        bool topIsKids,
        const std::map<qpdf_offset_t, int>& objects)
    {
        // State of one open array or dictionary. In a dictionary, `expectsKey` tells whether the
        // next name is a key or a value. `pendingIntegers` counts integers not yet settled, since
        // "3" may be a value or the start of "3 0 R". `object` is nonzero only for a top-level
        // array in an object stream whose owner is known.
        struct Frame
        {
            Frame(bool isDictionary, bool isKids) : isDictionary(isDictionary), isKids(isKids) { }

            bool isDictionary;
            bool isKids;
            bool expectsKey = true;
            int pendingIntegers = 0;
            std::string key;
            std::int64_t references = 0;
            int object = 0;
        };
        // The tokenizer wants a shared_ptr, but the caller owns the input, so the deleter does
        // nothing.
        std::shared_ptr<InputSource> shared(&input, [](InputSource*) {});
        shared->seek(offset, SEEK_SET);
        QPDFTokenizer tokenizer;
        tokenizer.allowEOF();
        std::vector<Frame> frames;
        // The last two integers seen. In "12 0 R" the first holds the object number 12 when R
        // arrives.
        std::string lastIntegers[2];
        bool seenValue = false;
        while (true) {
            // The last argument allows bad tokens, so damage comes back as a token for the default
            // case and does not end the scan with an exception.
            const QPDFTokenizer::Token token = tokenizer.readToken(shared, "page tree", true);
            const auto type = token.getType();
            if (type == QPDFTokenizer::tt_eof)
                return;
            // Between top-level values. For a single object the scan ends at endobj, or at the
            // word stream, after which the data are not PDF tokens.
            if (frames.empty()) {
                if (type == QPDFTokenizer::tt_word) {
                    if (!isStream && (token.getValue() == "endobj" || token.getValue() == "stream"))
                        return;
                    // A second "obj" after a value means the object had no endobj and the next one
                    // has begun.
                    if (!isStream && token.getValue() == "obj" && seenValue)
                        return;
                }
                if (type == QPDFTokenizer::tt_array_open || type == QPDFTokenizer::tt_dict_open) {
                    const bool isArray = type == QPDFTokenizer::tt_array_open;
                    Frame frame{!isArray, isArray && topIsKids && !isStream};
                    if (isArray && isStream) {
                        // The owner is the last object starting at or before the array. With
                        // entries at 12 and 37, an array at 40 belongs to the one at 37. An array
                        // ahead of the first entry gets 0 and is not charged to an object.
                        const auto owner = objects.upper_bound(shared->getLastOffset());
                        frame.object = owner == objects.begin() ? 0 : std::prev(owner)->second;
                    }
                    frames.push_back(std::move(frame));
                } else if (type != QPDFTokenizer::tt_integer && type != QPDFTokenizer::tt_word) {
                    // Integers and words are left out, because the opening "12 0 obj" consists of
                    // them and must not count as a value.
                    seenValue = true;
                }
                continue;
            }
            Frame& frame = frames.back();
            switch (type) {
            case QPDFTokenizer::tt_array_open:
            case QPDFTokenizer::tt_dict_open: {
                const bool isArray = type == QPDFTokenizer::tt_array_open;
                // Judged while the parent still remembers its key, before the reset on the next
                // line.
                const bool isKids = isArray && frame.isDictionary && !frame.expectsKey && frame.key == "/Kids";
                // The parent is made ready for what follows the container now, since push_back may
                // move the frames and leave `frame` dangling.
                frame.expectsKey = true;
                frame.pendingIntegers = 0;
                frames.push_back(Frame{!isArray, isKids});
                break;
            }
            case QPDFTokenizer::tt_array_close:
            case QPDFTokenizer::tt_dict_close: {
                // Taken out before the pop, as its counts are still needed and `frame` refers to
                // an element that is about to go.
                const Frame closed = std::move(frames.back());
                frames.pop_back();
                if (frames.empty()) {
                    seenValue = true;
                    // An inline /Kids array is refused as soon as it passes the limit. A top-level
                    // one may be named as /Kids only later, so its number is kept, and both this
                    // place and prepare compare it with the known targets.
                    if (closed.object != 0 && closed.references > m_referenceLimit) {
                        m_oversizedArrays.insert(closed.object);
                        if (m_kidsTargets.contains(closed.object))
                            throw QuilletError(Code::workloadTooLarge, "too many page references");
                    }
                }
                break;
            }
            case QPDFTokenizer::tt_name:
                // A name after pending integers is a new key, because the integer was the previous
                // value. In "/Count 3 /Kids", the 3 leaves one pending, so /Kids is taken as a
                // key. In "/Type /Pages", /Pages is a value, and the next name is a key again.
                if (frame.isDictionary && (frame.expectsKey || frame.pendingIntegers > 0)) {
                    frame.key = token.getValue();
                    frame.expectsKey = false;
                } else {
                    frame.expectsKey = true;
                }
                frame.pendingIntegers = 0;
                break;
            case QPDFTokenizer::tt_integer:
                lastIntegers[0] = std::move(lastIntegers[1]);
                lastIntegers[1] = token.getValue();
                ++frame.pendingIntegers;
                break;
            case QPDFTokenizer::tt_word:
                if (token.getValue() == "R") {
                    // Counts references directly inside a /Kids array or inside a top-level array
                    // with a known owner. Those in nested containers belong to their own frames.
                    if (frame.isKids || (frame.object != 0 && !frame.isDictionary)) {
                        if (++frame.references > m_referenceLimit && frame.isKids)
                            throw QuilletError(Code::workloadTooLarge, "too many page references");
                    }
                    // The array sits in another object. Its number is noted, so "/Kids 12 0 R"
                    // marks 12 as a target wherever its bytes turn up.
                    if (frame.isDictionary && !frame.expectsKey && frame.key == "/Kids" && frame.pendingIntegers >= 2)
                        m_kidsTargets.insert(QUtil::string_to_int(lastIntegers[0].c_str()));
                }
                frame.expectsKey = true;
                frame.pendingIntegers = 0;
                break;
            default:
                frame.expectsKey = true;
                frame.pendingIntegers = 0;
                break;
            }
        }
    }

    QPDF& m_qpdf;
    std::shared_ptr<InputSource> m_input;
    std::int64_t m_pageLimit;
    std::int64_t m_nodeLimit;
    // A reference in /Kids leads either to a page or to another node, so the bound is the sum of
    // both limits. It is computed from m_nodeLimit, so it must stay declared after it.
    std::int64_t m_referenceLimit;
    std::map<QPDFObjGen, QPDFXRefEntry> m_xref;
    std::set<QPDFObjGen> m_scannedObjects;
    std::set<int> m_scannedStreams;
    std::set<int> m_kidsTargets;
    std::set<int> m_oversizedArrays;
};

// A source over bytes that stay where they are (a Buffer made from a pointer does not own it).
std::shared_ptr<InputSource> bufferSource(std::span<const std::byte> bytes, const char* name)
{
    return std::make_shared<BufferInputSource>(name,
        new Buffer(const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(bytes.data())), bytes.size()),
        true);
}

// Runs `check` on the parsed document, turning qpdf's failures into the PDF errors. `input` is what
// qpdf parses, the document's bytes or, read in place, its source; `walkInput` another source over
// the same input for the page tree walk.
template <typename Check>
void checkingParse(PDFDocument& document,
    QPDF& qpdf,
    std::shared_ptr<InputSource> input,
    std::shared_ptr<InputSource> walkInput,
    std::int64_t pageLimit,
    Check check)
{
    PDFTasks::readingPDF([&] {
        try {
            qpdf.setSuppressWarnings(true);
            qpdf.processInputSource(std::move(input));
            PageTreeWalk(qpdf, std::move(walkInput), pageLimit).walk();
            const std::vector<QPDFObjectHandle>& pages = qpdf.getAllPages();
            if (pages.empty())
                throw QuilletError(Code::invalidPDF, "no pages");
            if (qpdf.isEncrypted())
                throw QuilletError(Code::encryptedPDF, "encrypted");
            check(document, pages);
        } catch (const QPDFExc& error) {
            // A user password stops qpdf before any page is seen.
            if (error.getErrorCode() != qpdf_e_password)
                throw;
            throw QuilletError(Code::encryptedPDF, error.what());
        }
    });
}

// The signature must stand at the first byte. The size is compared first, so memcmp does not read
// beyond a shorter input.
void requireHeader(std::span<const std::byte> bytes)
{
    constexpr std::string_view header = "%PDF-";
    if (bytes.size() < header.size() || std::memcmp(bytes.data(), header.data(), header.size()) != 0)
        throw QuilletError(Code::invalidPDF, "no PDF header");
}

// The page checks of `read`.
void checkPages(PDFDocument&, const std::vector<QPDFObjectHandle>& pages)
{
    if (static_cast<std::int64_t>(pages.size()) > maximumPages)
        throw QuilletError(Code::workloadTooLarge, "too many pages");
    for (QPDFObjectHandle page : pages) {
        if (!page.isDictionary())
            throw QuilletError(Code::invalidPDF, "missing page");
        const std::optional<Box> media = mediaBox(page);
        if (!isUsableMediaBox(media))
            throw QuilletError(Code::invalidPDF, "media box outside the limits");
        if (!visibleBox(page, *media))
            throw QuilletError(Code::invalidPDF, "crop box not finite or outside the media box");
    }
}

} // namespace

PDFDocument open(std::vector<std::byte> bytes, std::int64_t pageLimit)
{
    requireHeader(bytes);
    PDFDocument document(std::move(bytes));
    checkingParse(document, *document.m_qpdf, bufferSource(document.m_bytes, "input.pdf"),
        bufferSource(document.m_bytes, "page tree"), pageLimit, [](PDFDocument&, const auto&) {});
    return document;
}

PDFDocument read(std::vector<std::byte> bytes)
{
    requireHeader(bytes);
    PDFDocument document(std::move(bytes));
    checkingParse(document, *document.m_qpdf, bufferSource(document.m_bytes, "input.pdf"),
        bufferSource(document.m_bytes, "page tree"), maximumPages, checkPages);
    return document;
}

PDFDocument read(const std::filesystem::path& file, std::stop_token stop)
{
    return read(FileSafety::read(file, maximumInputBytes, std::move(stop)));
}

PDFDocument readInPlace(const std::filesystem::path& file, std::stop_token stop)
{
    auto input = std::make_shared<const FileSafety::InPlaceInput>(
        FileSafety::openInPlace(file, maximumInputBytes, std::move(stop)));
    PDFDocument document({});
    document.m_source = std::make_shared<InPlaceSource>(input, "input.pdf");
    try {
        std::vector<std::byte> start(static_cast<std::size_t>(std::min<std::int64_t>(input->size(), 5)));
        input->readAt(0, start);
        requireHeader(start);
        checkingParse(document, *document.m_qpdf, document.m_source,
            std::make_shared<InPlaceSource>(input, "page tree"), maximumPages, checkPages);
    } catch (const QuilletError& error) {
        // What a changed input makes of the parse is not the input's fault.
        if (error.code() != Code::inputChanged)
            document.requireUnchanged();
        throw;
    }
    return document;
}

void verify(std::span<const std::byte> bytes, std::int64_t pages)
{
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX) || pages < 1)
        throw QuilletError(Code::outputVerificationFailed, "nothing to verify");
    PDFTasks::quietPoppler();
    std::unique_ptr<poppler::document> document(poppler::document::load_from_raw_data(
        reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size())));
    if (!document)
        throw QuilletError(Code::outputVerificationFailed, "does not parse");
    if (document->pages() != pages)
        throw QuilletError(Code::outputVerificationFailed, "page count differs");
    for (int index = 0; index < pages; ++index) {
        std::unique_ptr<poppler::page> page(document->create_page(index));
        if (!page)
            throw QuilletError(Code::outputVerificationFailed, "missing page");
        const poppler::rectf box = page->page_rect(poppler::media_box);
        if (!(std::abs(box.width()) > 0) || !(std::abs(box.height()) > 0))
            throw QuilletError(Code::outputVerificationFailed, "empty media box");
    }
    // poppler silently replaces an empty or malformed media box with a US-letter one, so the
    // boxes as written are checked from the document model as well.
    PDFTasks::readingPDF(
        [&] {
            QPDF written;
            written.setSuppressWarnings(true);
            written.processMemoryFile("output.pdf", reinterpret_cast<const char*>(bytes.data()), bytes.size(), nullptr);
            const std::vector<QPDFObjectHandle>& writtenPages = written.getAllPages();
            if (static_cast<std::int64_t>(writtenPages.size()) != pages)
                throw QuilletError(Code::outputVerificationFailed, "page count differs");
            for (const QPDFObjectHandle& page : writtenPages) {
                const std::optional<Box> media = mediaBox(page);
                if (!media || !(media->width() > 0) || !(media->height() > 0))
                    throw QuilletError(Code::outputVerificationFailed, "empty media box");
            }
        },
        Code::outputVerificationFailed);
}

struct PopplerTablesHeld::Document
{
    std::unique_ptr<poppler::document> document;
};

PopplerTablesHeld::PopplerTablesHeld() : m_document(std::make_unique<Document>())
{
    // One empty page, written once; poppler reads it in place, so it lives as long as the program.
    static const std::string smallest = [] {
        const std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] >>"};
        std::string text = "%PDF-1.4\n";
        std::vector<std::size_t> offsets;
        for (std::size_t index = 0; index < objects.size(); ++index) {
            offsets.push_back(text.size());
            text += std::to_string(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
        }
        const std::size_t table = text.size();
        text += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
        for (const std::size_t offset : offsets) {
            const std::string digits = std::to_string(offset);
            text += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
        }
        text += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
            + std::to_string(table) + "\n%%EOF\n";
        return text;
    }();
    PDFTasks::quietPoppler();
    // Without it verification still works, only slower.
    m_document->document.reset(
        poppler::document::load_from_raw_data(smallest.data(), static_cast<int>(smallest.size())));
}

PopplerTablesHeld::~PopplerTablesHeld() = default;

std::map<std::string, std::vector<FormWidget>> editableFields(QPDF& document)
{
    std::map<std::string, std::vector<FormWidget>> fields;
    PDFTasks::readingPDF([&] {
        QPDFAcroFormDocumentHelper form(document);
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(document).getAllPages()) {
            for (QPDFAnnotationObjectHelper& widget : form.getWidgetAnnotationsForPage(page)) {
                QPDFFormFieldObjectHelper field = form.getFieldForAnnotation(widget);
                if (field.isNull() || !field.isText())
                    continue;
                const int flags = field.getFlags();
                if ((flags & ff_all_read_only) != 0 || (flags & ff_tx_password) != 0)
                    continue;
                std::string name = field.getFullyQualifiedName();
                if (name.empty())
                    continue;
                fields[std::move(name)].push_back(FormWidget{widget, field});
            }
        }
    });
    return fields;
}

PageArea visibleArea(QPDFObjectHandle page)
{
    return PDFTasks::readingPDF([&] {
        const std::optional<Box> media = mediaBox(page);
        if (!isUsableMediaBox(media))
            throw QuilletError(Code::invalidPDF, "media box outside the limits");
        const std::optional<Box> shown = visibleBox(page, *media);
        if (!shown)
            throw QuilletError(Code::invalidPDF, "crop box not finite or outside the media box");
        return PageArea{shown->left, shown->bottom, shown->right, shown->top};
    });
}

int rotation(QPDFObjectHandle page)
{
    return PDFTasks::readingPDF([&] {
        QPDFObjectHandle rotate = QPDFPageObjectHelper(page).getAttribute("/Rotate", false);
        if (!rotate.isInteger())
            return 0;
        const long long degrees = rotate.getIntValue();
        if (degrees % 90 != 0)
            return 0;
        return static_cast<int>(((degrees % 360) + 360) % 360);
    });
}

} // namespace Quillet::PDFProcessor
