#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Catalog/JobRecords.h"
#include "Catalog/WorkflowOptions.h"
#include "Files/OutputTransaction.h"
#include "Processors/ImageProcessor.h"

// The text and extras tasks: text recognised in images, two texts compared line by line, text
// files cleaned up, text or Markdown laid out on A4 PDF pages, QR codes made or read. Stateless;
// every call throws QuilletError or CancellationError only. No text output starts with a
// byte-order mark.
namespace Quillet::DocumentProcessor {

inline constexpr std::int64_t maximumTextBytes = 2'000'000;
inline constexpr std::int64_t maximumImageBytes = 128'000'000;
inline constexpr std::int64_t imageEdge = 40'000;
inline constexpr std::size_t maximumComparedLines = 5'000;
inline constexpr std::size_t maximumLaidOutBytes = 500'000;
inline constexpr std::int64_t maximumPages = 200;
// What bounds the work of laying text out: each user-perceived character keeps its first 32 scalars (a
// base and 31 marks; no language needs more), and pango is given a paragraph 4,096 bytes at a time.
inline constexpr std::size_t maximumCharacterScalars = 32;
inline constexpr std::size_t layoutPieceBytes = 4096;

// What one render handed to pango, for checks of the bounds above.
struct LayoutLoad
{
    // The longest text given to one layout, in bytes.
    std::size_t longestPiece = 0;
    // The text laid out, each character bounded.
    std::string laidOut;
};

// The text of `file` with line feeds as the only line ends: read with FileSafety::read under
// maximumTextBytes (its errors pass on), strict UTF-8 (invalidText otherwise, as is a NUL
// character), a leading byte-order mark dropped, CR LF and lone CR turned into LF.
std::string readText(const std::filesystem::path& file, const std::stop_token& stop = {});

// Bytes already read, decoded as readText does.
std::string decodedText(std::span<const std::byte> bytes);

// `text` laid out as A4 PDF pages: one paragraph per line, "Helvetica" 12 points, and with
// `markdown` headings, bullets and inline emphasis, code and links shown as their text. Emoji are
// drawn from the colour emoji font as pictures, so the PDF's text holds the words around them.
// Throws invalidText for a text that is blank or over maximumLaidOutBytes, workloadTooLarge past
// maximumPages, outputFailed when cairo or pango fails and outputVerificationFailed when the PDF
// does not reopen with its page count and some text (unless everything drawn was a picture).
// Checks `stop` before each page. `load`, when given, receives what was handed to pango.
std::vector<std::byte>
render(std::string_view text, bool markdown, const std::stop_token& stop = {}, LayoutLoad* load = nullptr);

// The payloads of the QR codes in `image`, in the reader's order; empty when there is none. A
// payload is its bytes when they are UTF-8 and carry no character-set mark, otherwise the
// reader's own decoding of them.
std::vector<std::string> readQR(const ImageProcessor::Image& image);

// Performs one task of the family: reads the request's inputs, writes every output through
// `transaction`, verifies what it wrote and returns the run's summary sentence. `progress` is called
// on this thread and not kept. Throws QuilletError or CancellationError only; what it staged is left
// to the transaction, which removes it unless it is published.
std::string run(const JobRequest& request,
    const DocumentOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop);

} // namespace Quillet::DocumentProcessor
