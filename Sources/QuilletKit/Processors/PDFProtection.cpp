#include <poppler.h>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>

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
    try {
        QPDF unlocked;
        unlocked.setSuppressWarnings(true);
        unlocked.processMemoryFile("protected.pdf", data, bytes.size(), password.c_str());
        if (!unlocked.isEncrypted() || !unlocked.userPasswordMatched()
            || static_cast<std::int64_t>(unlocked.getAllPages().size()) != pages)
            throw QuilletError(Code::outputVerificationFailed, "does not open as expected with the password");
    } catch (const QuilletError&) {
        throw;
    } catch (const std::exception& error) {
        throw QuilletError(Code::outputVerificationFailed, error.what());
    }
    bool opensFreely = true;
    try {
        openPoppler(bytes, nullptr, Code::outputVerificationFailed);
    } catch (const QuilletError&) {
        opensFreely = false;
    }
    if (opensFreely)
        throw QuilletError(Code::outputVerificationFailed, "poppler opens it without a password");
    const PopplerHandle opened = openPoppler(bytes, password.c_str(), Code::outputVerificationFailed);
    if (poppler_document_get_n_pages(opened.get()) != pages)
        throw QuilletError(Code::outputVerificationFailed, "poppler sees another page count");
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
    return "Protected " + std::to_string(count)
        + " pages with an opening password. Quillet does not retain the password.";
}

} // namespace Quillet::PDFTasks
