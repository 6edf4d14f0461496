#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace Quillet {

// The library's one error type. Every code carries one fixed English sentence for the user;
// `detail` is for developers only and never shown. Cancellation is not a QuilletError (see Cancellation.h).
class QuilletError : public std::exception
{
public:
    enum class Code {
        selectInputs,
        unknownWorkflow,
        invalidOptions,
        tooManyInputs,
        unsafePath,
        unreadableInput,
        unsupportedInput,
        inputChanged,
        workloadTooLarge,
        unavailableDestination,
        insufficientSpace,
        invalidPDF,
        encryptedPDF,
        invalidImage,
        outputFailed,
        outputVerificationFailed,
        noSelectableText,
        noRecognizedText,
        ocrUnavailable,
        invalidArchive,
        invalidManifest,
        invalidMedia,
        invalidText,
        incompatibleRecipe,
        // Stays the last code: the table of sentences is checked against it.
        recoveryConflict,
    };

    explicit QuilletError(Code code, std::string detail = {});
    // The payload-carrying case: at least `minimumInputs` files are needed.
    static QuilletError selectInputs(std::int64_t minimumInputs);
    // insufficientSpace met in the private workspace, not at the destination: its sentence names the
    // disk that is full.
    static QuilletError workspaceSpace(std::string detail = {});
    static constexpr std::string_view workspaceSpaceSentence
        = "There is not enough free space on the disk that holds Quillet's working files. Free up space and "
          "try again.";

    Code code() const noexcept { return m_code; }
    // Meaningful for selectInputs only; 0 otherwise.
    std::int64_t minimumInputs() const noexcept { return m_minimumInputs; }
    // The user-facing sentence.
    const std::string& description() const noexcept { return m_description; }
    const std::string& detail() const noexcept { return m_detail; }
    const char* what() const noexcept override { return m_description.c_str(); }

    // Same code and, for selectInputs, the same count; the detail does not take part.
    friend bool operator==(const QuilletError& a, const QuilletError& b) noexcept
    {
        return a.m_code == b.m_code && a.m_minimumInputs == b.m_minimumInputs;
    }

    // The fixed sentence of a code; empty for selectInputs, whose sentence needs its count.
    static std::string_view message(Code code) noexcept;

protected:
    // For a subsystem's own error type, whose sentence is not one of this table's: `code` is the nearest
    // general code, `description` the fixed sentence shown instead.
    QuilletError(Code code, std::string description, std::string detail);

private:
    Code m_code;
    std::int64_t m_minimumInputs = 0;
    std::string m_description;
    std::string m_detail;
};

} // namespace Quillet
