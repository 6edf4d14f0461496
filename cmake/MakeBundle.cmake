# Assembles and signs the application bundle "Quillet.app" and the standalone setup program
# "Quillet Setup.app" that carries it, in OUTPUT_DIR. Run with -DAPP_PROGRAM= -DSETUP_PROGRAM= -DSIGN_TOOL=
# -DICON_TOOL= -DKEY= -DIDENTIFIER= -DVERSION= -DBUILD= -DOUTPUT_DIR= -DMODULES= (and optionally -DUPDATE_KEY=
# -DUPDATE_ADDRESS= for the update feed). Debug information is left out of the bundled programs.
foreach(variable APP_PROGRAM SETUP_PROGRAM SIGN_TOOL ICON_TOOL KEY IDENTIFIER VERSION BUILD OUTPUT_DIR)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "MakeBundle.cmake needs -D${variable}=")
    endif()
endforeach()
find_program(OBJCOPY NAMES objcopy)

function(bundle_folder folder)
    file(MAKE_DIRECTORY ${folder})
    file(CHMOD ${folder} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
endfunction()

# A bundle's skeleton: Contents/{bin,lib,Resources} and its Info.json.
function(bundle_skeleton bundle identifier)
    foreach(folder "" Contents Contents/bin Contents/lib Contents/Resources)
        bundle_folder("${bundle}/${folder}")
    endforeach()
    file(WRITE "${bundle}/Contents/Info.json"
        "{\"identifier\":\"${identifier}\",\"version\":\"${VERSION}\",\"build\":\"${BUILD}\"}\n")
    file(CHMOD "${bundle}/Contents/Info.json" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

function(bundle_program source target)
    if(OBJCOPY)
        execute_process(COMMAND ${OBJCOPY} --strip-debug ${source} ${target} RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "objcopy failed for ${source}")
        endif()
    else()
        file(COPY_FILE ${source} ${target})
    endif()
    file(CHMOD ${target} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
endfunction()

function(sign bundle)
    execute_process(COMMAND ${SIGN_TOOL} ${bundle} ${KEY} RESULT_VARIABLE status OUTPUT_QUIET)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "Signing ${bundle} failed")
    endif()
endfunction()

set(application "${OUTPUT_DIR}/Quillet.app")
set(standalone "${OUTPUT_DIR}/Quillet Setup.app")
file(REMOVE_RECURSE ${application} ${standalone})
bundle_folder(${OUTPUT_DIR})

bundle_skeleton(${application} ${IDENTIFIER})
bundle_program(${APP_PROGRAM} "${application}/Contents/bin/Quillet")
# The processor modules (MODULES, separated by "|"), which the program loads from its Contents/lib.
string(REPLACE "|" ";" modules "${MODULES}")
foreach(module ${modules})
    get_filename_component(name ${module} NAME)
    bundle_program(${module} "${application}/Contents/lib/${name}")
endforeach()
execute_process(COMMAND ${ICON_TOOL} "${application}/Contents/Resources/Quillet.svg" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "Drawing the icon failed")
endif()
file(CHMOD "${application}/Contents/Resources/Quillet.svg" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
bundle_folder("${application}/Contents/Helpers")
set(helper "${application}/Contents/Helpers/Quillet Setup.app")
bundle_skeleton(${helper} "${IDENTIFIER}.Setup")
bundle_program(${SETUP_PROGRAM} "${helper}/Contents/bin/Quillet Setup")
sign(${application})

# The standalone setup program: the same program, with the signed application in its resources.
bundle_skeleton(${standalone} "${IDENTIFIER}.Setup")
bundle_program(${SETUP_PROGRAM} "${standalone}/Contents/bin/Quillet Setup")
file(COPY ${application} DESTINATION "${standalone}/Contents/Resources")
sign(${standalone})

# The update archive of the signed application, and its feed when the build can sign one. A sanitizer
# build's programs are larger than an update archive may hold, so it has none.
set(archive "${OUTPUT_DIR}/Quillet-${VERSION}.zip")
file(REMOVE ${archive} "${OUTPUT_DIR}/feed.json")
if(NOT PACK_ARCHIVE)
    return()
endif()
execute_process(COMMAND ${SIGN_TOOL} --pack ${application} ${archive} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "Packing the update archive failed")
endif()
if(UPDATE_KEY AND UPDATE_ADDRESS)
    execute_process(COMMAND ${SIGN_TOOL} --feed ${archive} ${UPDATE_KEY} ${VERSION} ${BUILD} ${UPDATE_ADDRESS}
        OUTPUT_FILE "${OUTPUT_DIR}/feed.json" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "Signing the update feed failed")
    endif()
endif()
