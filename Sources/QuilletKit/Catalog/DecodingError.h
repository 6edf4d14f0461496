#pragma once

#include <stdexcept>
#include <string>

namespace Quillet {

// A stored or received document that does not have the expected shape. Distinct from QuilletError:
// readers of whole documents decide what a decoding failure means to the user.
class DecodingError : public std::runtime_error
{
public:
    explicit DecodingError(const std::string& what) : std::runtime_error(what) {}
};

} // namespace Quillet
