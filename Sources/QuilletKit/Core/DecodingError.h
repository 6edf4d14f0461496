#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Quillet {

// A stored or received document that does not have the expected shape. Distinct from QuilletError:
// readers of whole documents decide what a decoding failure means to the user.
//
// `codingPath` names the keys from the document's root to the value that failed ("Index 3" for the
// fourth array element); `description` is the developer-facing sentence without the path.
class DecodingError : public std::runtime_error
{
public:
    enum class Kind {
        // A value of the wrong JSON type, or an object with the wrong number of case keys.
        typeMismatch,
        // A required key is absent.
        keyNotFound,
        // A required value is null.
        valueNotFound,
        // The value has the right type but no meaning (an unknown raw value, a number out of range).
        dataCorrupted,
    };

    explicit DecodingError(const std::string& what)
        : std::runtime_error(what), m_kind(Kind::dataCorrupted), m_description(what)
    { }

    DecodingError(Kind kind, std::vector<std::string> codingPath, std::string description)
        : std::runtime_error(composed(codingPath, description))
        , m_kind(kind)
        , m_codingPath(std::move(codingPath))
        , m_description(std::move(description))
    { }

    Kind kind() const noexcept { return m_kind; }
    const std::vector<std::string>& codingPath() const noexcept { return m_codingPath; }
    const std::string& description() const noexcept { return m_description; }

private:
    static std::string composed(const std::vector<std::string>& path, const std::string& description)
    {
        std::string text;
        for (const auto& key : path)
            text += (text.empty() ? "" : ".") + key;
        return text.empty() ? description : text + ": " + description;
    }

    Kind m_kind;
    std::vector<std::string> m_codingPath;
    std::string m_description;
};

} // namespace Quillet
