#include <algorithm>
#include <climits>

#include <poppler/cpp/poppler-document.h>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

#include "Catalog/CountedSentences.h"
#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Platform/UUID.h"
#include "Processors/PDFTasks.h"

namespace Quillet::PDFTasks {

namespace {

using Code = QuilletError::Code;

// Opens the written bytes as a reader would: only `password` may open them, as the user password,
// and they must then have `pages` pages for both qpdf and poppler.
void checkProtected(std::span<const std::byte> bytes, const std::string& password, std::int64_t pages)
{
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    try {
        QPDF locked;
        locked.setSuppressWarnings(true);
        locked.processMemoryFile("protected.pdf", data, bytes.size(), "");
        throw QuilletError(Code::outputVerificationFailed, "opens without a password");
    } catch (const QPDFExc& error) {
        if (error.getErrorCode() != qpdf_e_password)
            throw QuilletError(Code::outputVerificationFailed, error.what());
    }
    readingPDF(
        [&] {
            QPDF unlocked;
            unlocked.setSuppressWarnings(true);
            unlocked.processMemoryFile("protected.pdf", data, bytes.size(), password.c_str());
            if (!unlocked.isEncrypted() || !unlocked.userPasswordMatched()
                || static_cast<std::int64_t>(unlocked.getAllPages().size()) != pages)
                throw QuilletError(Code::outputVerificationFailed, "does not open as expected with the password");
        },
        Code::outputVerificationFailed);
    // poppler-cpp hands the password over as its bytes, as the format wants; poppler-glib converts
    // it to Latin-1 first and fails on other text.
    quietPoppler();
    const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    std::unique_ptr<poppler::document> locked(poppler::document::load_from_raw_data(data, size));
    if (locked && !locked->is_locked())
        throw QuilletError(Code::outputVerificationFailed, "poppler opens it without a password");
    std::unique_ptr<poppler::document> opened(poppler::document::load_from_raw_data(data, size, password, password));
    if (!opened || opened->is_locked() || opened->pages() != pages)
        throw QuilletError(Code::outputVerificationFailed, "poppler does not open it with the password");
}

} // namespace

std::string protect(PDFDocument& document, const std::string& password, const Run& run)
{
    const std::int64_t count = document.pageCount();
    throwIfStopRequested(run.stop);
    // A random owner password that nobody keeps: every permission is granted anyway.
    const std::string owner = UUID::random().uppercaseString();
    const std::vector<std::byte> bytes = written(document.qpdf(), [&](QPDFWriter& writer) {
        writer.setR6EncryptionParameters(
            password.c_str(), owner.c_str(), true, true, true, true, true, true, qpdf_r3p_full, true);
    });
    checkProtected(bytes, password, count);
    run.transaction.write(bytes, "Protected.pdf", run.stop);
    return CountedSentences::protectedPages(count);
}

} // namespace Quillet::PDFTasks
