# `cmake --build build --target bundle` (`make bundle`): build/Bundle/Quillet.app and the standalone
# build/Bundle/Quillet Setup.app that carries it, signed with the build's key. Not part of the default
# build; remade only when a program or the key changes.
set(QUILLET_BUNDLE_DIR ${CMAKE_BINARY_DIR}/Bundle)
set(bundle_stamp ${QUILLET_BUNDLE_DIR}/.made)
# The programs find a bundle's private libraries in its Contents/lib.
set_target_properties(Quillet PROPERTIES BUILD_RPATH "\$ORIGIN/../lib")
add_custom_command(OUTPUT ${bundle_stamp}
    COMMAND ${CMAKE_COMMAND} -DAPP_PROGRAM=$<TARGET_FILE:Quillet> -DSETUP_PROGRAM=$<TARGET_FILE:quillet-setup>
        -DSIGN_TOOL=$<TARGET_FILE:quillet-sign> -DICON_TOOL=$<TARGET_FILE:quillet-icon> -DKEY=${QUILLET_SIGNING_KEY_FILE}
        -DIDENTIFIER=${QUILLET_BUNDLE_IDENTIFIER} -DVERSION=${PROJECT_VERSION} -DOUTPUT_DIR=${QUILLET_BUNDLE_DIR}
        -P ${PROJECT_SOURCE_DIR}/cmake/MakeBundle.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${bundle_stamp}
    DEPENDS Quillet quillet-setup quillet-sign quillet-icon ${QUILLET_SIGNING_KEY_FILE} ${PROJECT_SOURCE_DIR}/cmake/MakeBundle.cmake
    COMMENT "Assembling and signing Quillet.app and Quillet Setup.app"
    VERBATIM)
add_custom_target(bundle DEPENDS ${bundle_stamp})
