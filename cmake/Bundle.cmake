# `cmake --build build --target bundle` (`make bundle`): build/Bundle/Quillet.app and the standalone
# build/Bundle/Quillet Setup.app that carries it, signed with the build's key, and the update archive
# build/Bundle/Quillet-<version>.zip of Quillet.app. With an update signing key and the archive's address,
# also build/Bundle/feed.json, the update feed to publish at QUILLET_UPDATE_FEED_URL. Not part of the default
# build; remade only when a program or the key changes.
set(QUILLET_UPDATE_SIGNING_KEY "" CACHE FILEPATH
    "Ed25519 private key (64 hexadecimal digits) of the update feed; its public key is QUILLET_UPDATE_PUBLIC_KEY")
set(QUILLET_UPDATE_ARCHIVE_URL "" CACHE STRING "HTTPS address the update archive of this build is published at")
set(QUILLET_BUNDLE_DIR ${CMAKE_BINARY_DIR}/Bundle)
set(bundle_stamp ${QUILLET_BUNDLE_DIR}/.made)
# The programs find a bundle's private libraries in its Contents/lib.
set_target_properties(Quillet PROPERTIES BUILD_RPATH "\$ORIGIN/../lib")
# The processor modules go there too: the loader looks in the "lib" folder beside the program's.
set(bundle_modules)
foreach(module ${QUILLET_MODULES})
    list(APPEND bundle_modules "$<TARGET_FILE:${module}>")
endforeach()
string(JOIN "|" bundle_modules ${bundle_modules})
add_custom_command(OUTPUT ${bundle_stamp}
    COMMAND ${CMAKE_COMMAND} -DAPP_PROGRAM=$<TARGET_FILE:Quillet> -DSETUP_PROGRAM=$<TARGET_FILE:quillet-setup>
        "-DMODULES=${bundle_modules}"
        -DSIGN_TOOL=$<TARGET_FILE:quillet-sign> -DICON_TOOL=$<TARGET_FILE:quillet-icon> -DKEY=${QUILLET_SIGNING_KEY_FILE}
        -DIDENTIFIER=${QUILLET_BUNDLE_IDENTIFIER} -DVERSION=${PROJECT_VERSION} -DBUILD=${QUILLET_BUILD_NUMBER}
        -DOUTPUT_DIR=${QUILLET_BUNDLE_DIR} -DUPDATE_KEY=${QUILLET_UPDATE_SIGNING_KEY}
        -DUPDATE_ADDRESS=${QUILLET_UPDATE_ARCHIVE_URL} -DPACK_ARCHIVE=$<NOT:$<BOOL:${QUILLET_SANITIZE}>>
        -P ${PROJECT_SOURCE_DIR}/cmake/MakeBundle.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${bundle_stamp}
    DEPENDS Quillet ${QUILLET_MODULES} quillet-setup quillet-sign quillet-icon ${QUILLET_SIGNING_KEY_FILE} ${PROJECT_SOURCE_DIR}/cmake/MakeBundle.cmake
    COMMENT "Assembling and signing Quillet.app and Quillet Setup.app"
    VERBATIM)
add_custom_target(bundle DEPENDS ${bundle_stamp})
