# Writes the setup program's trust header: the main application's bundle identifier and the public key of
# the signing key. Run with -DSIGN_TOOL= -DKEY= -DIDENTIFIER= -DOUTPUT=; the file is rewritten only when
# its text changes, so a relinked signing tool does not rebuild the setup program.
execute_process(COMMAND ${SIGN_TOOL} --public-key ${KEY}
    OUTPUT_VARIABLE public_key OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT public_key MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "No public key from ${KEY}")
endif()
set(text "// Generated from the signing key by cmake/SetupTrust.cmake; do not edit.
#pragma once

namespace SetupTrust {

inline constexpr char bundleIdentifier[] = \"${IDENTIFIER}\";
inline constexpr char publicKey[] = \"${public_key}\";

} // namespace SetupTrust
")
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${text}" @ONLY)
