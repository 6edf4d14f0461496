# Turns one file into a C++ source that returns its bytes, so the library can never be without it.
# cmake -DINPUT=<file> -DOUTPUT=<source> -DHEADER=<header to include> -DNAMESPACE=<ns> -DFUNCTION=<name>
#       -P EmbedResource.cmake
foreach(variable INPUT OUTPUT HEADER NAMESPACE FUNCTION)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "EmbedResource.cmake needs -D${variable}=...")
    endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){20})" "\\1\n    " bytes "${bytes}")

# A trailing zero keeps the array non-empty for an empty file; it is not part of the returned bytes.
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT} by EmbedResource.cmake; do not edit.
#include \"${HEADER}\"

#include <cstddef>

namespace ${NAMESPACE} {

namespace {

constexpr unsigned char bytes[] = {
    ${bytes}0x00
};
constexpr std::size_t size = ${size};

} // namespace

std::string_view ${FUNCTION}() noexcept
{
    return {reinterpret_cast<const char*>(bytes), size};
}

} // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
