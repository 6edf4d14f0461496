#include "Core/QuilletError.h"

#include "Core/CountedNoun.h"

#include <array>

namespace Quillet {

namespace {

// Indexed by Code; selectInputs is composed with its count instead.
constexpr auto messages = std::to_array<std::string_view>({
    "",
    "This task is not available in Quillet. Choose a task from Explore.",
    "These settings do not belong to this task, or are outside the supported range.",
    "Choose up to 300 files for one run.",
    "This location contains a symbolic link or an unsafe path. Choose the original file or folder instead.",
    "A selected file cannot be read. Check its permissions and choose it again.",
    "One or more files are not supported for this task. Check the accepted file types.",
    "A file changed while Quillet was reading it. Close other editors and try again.",
    "These files exceed the current processing limit. Try a smaller file or batch.",
    "The destination is no longer available or writable. Choose a folder again.",
    "There is not enough free space at the destination. Free up space and try again.",
    "A PDF is empty, damaged or could not be read. Try opening it in a PDF viewer first.",
    "This PDF is password protected. This task currently accepts unlocked, unencrypted PDFs.",
    "An image could not be decoded, is too large, or has multiple frames. Choose a supported single-frame image.",
    "Quillet could not save the result. Check the destination and free disk space. Your originals are unchanged.",
    "The result did not pass validation, so it was not published. Your originals are unchanged.",
    "This PDF has no selectable text. Try Make a PDF searchable first.",
    "No readable text was recognized. Try a clearer scan; no output was published.",
    "English and Spanish text recognition is unavailable on this computer.",
    "This ZIP is damaged, encrypted or contains unsupported entries. No files were published.",
    "Choose one Quillet .sha256.json manifest and files with unique names that match its entries.",
    "This recording is unsupported, protected, damaged or incompatible with these settings. Try an ordinary MP4, "
    "MOV, M4A or WAV.",
    "Choose a UTF-8 text file within the displayed size and line limits.",
    "These recipe steps cannot be connected. Check the file types and the number of inputs each step needs.",
    "The saved job or its output has changed. Choose the inputs again for a new run; existing results were "
    "preserved.",
});
// One sentence per code, up to the last one: a code added without its sentence does not compile.
static_assert(messages.size() == static_cast<std::size_t>(QuilletError::Code::recoveryConflict) + 1);
// A new code needs this number raised as well as a new sentence. Literals split over two lines
// form one entry, as no comma stands between them.
static_assert(messages.size() == 25);

std::string selectInputsSentence(std::int64_t count)
{
    return "Choose at least " + counted(count, "file", "files") + " to continue.";
}

} // namespace

// The table entry for selectInputs is empty, so its sentence is composed with 0, in line with the
// default of m_minimumInputs.
QuilletError::QuilletError(Code code, std::string detail)
    : m_code(code)
    , m_description(code == Code::selectInputs ? selectInputsSentence(0) : std::string(message(code)))
    , m_detail(std::move(detail))
{ }

// The table is not consulted. Two such errors with the same code compare equal even when their
// descriptions differ.
QuilletError::QuilletError(Code code, std::string description, std::string detail)
    : m_code(code), m_description(std::move(description)), m_detail(std::move(detail))
{ }

// Count and sentence are replaced together so that they agree: 2 gives "Choose at least 2 files to
// continue."
QuilletError QuilletError::selectInputs(std::int64_t minimumInputs)
{
    QuilletError error(Code::selectInputs);
    error.m_minimumInputs = minimumInputs;
    error.m_description = selectInputsSentence(minimumInputs);
    return error;
}

QuilletError QuilletError::workspaceSpace(std::string detail)
{
    return QuilletError(Code::insufficientSpace, std::string(workspaceSpaceSentence), std::move(detail));
}

// The index is not checked, so `code` must be a declared enumerator. The view points to a string
// literal and stays valid for the whole run.
std::string_view QuilletError::message(Code code) noexcept
{
    return messages[static_cast<std::size_t>(code)];
}

} // namespace Quillet
