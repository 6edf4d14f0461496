# One static library per source folder, linked in layer order. A folder's code is compiled with only
# its own folder and the folders of the layers below it on the include path (each through a view of
# symbolic links in the build tree), so an include that points up or sideways fails to compile.
# Every header of a layer also compiles alone in it (the <target>Headers object library), so callers
# never depend on include order.
#
#   quillet_layer(<target> ROOT <folder holding it> FOLDER <name> [SOURCES <extra>...]
#                 [LAYERS <lower layer targets>...] [PUBLIC <libraries>...] [PRIVATE <libraries>...])
function(quillet_layer target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "ROOT;FOLDER" "SOURCES;LAYERS;PUBLIC;PRIVATE")
    set(view ${CMAKE_BINARY_DIR}/Layers/${target})
    file(MAKE_DIRECTORY ${view})
    file(CREATE_LINK ${arg_ROOT}/${arg_FOLDER} ${view}/${arg_FOLDER} SYMBOLIC)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${arg_ROOT}/${arg_FOLDER}/*.cpp ${arg_ROOT}/${arg_FOLDER}/*.h)
    add_library(${target} STATIC ${sources} ${arg_SOURCES})
    target_include_directories(${target} PUBLIC ${view})
    target_link_libraries(${target} PUBLIC ${arg_LAYERS} ${arg_PUBLIC} PRIVATE quillet_warnings ${arg_PRIVATE})

    set(checks)
    foreach(header ${sources})
        if(header MATCHES "\\.h$")
            file(RELATIVE_PATH relative ${arg_ROOT} ${header})
            string(MAKE_C_IDENTIFIER ${relative} stem)
            set(check ${CMAKE_BINARY_DIR}/HeaderChecks/${target}/${stem}.cpp)
            file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${relative}\"\n")
            list(APPEND checks ${check})
        endif()
    endforeach()
    if(checks)
        add_library(${target}Headers OBJECT ${checks})
        set_target_properties(${target}Headers PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
        target_link_libraries(${target}Headers PRIVATE ${target} quillet_warnings ${arg_PRIVATE})
    endif()
endfunction()

# A processor module: a shared object the programs load when a task of its family first runs
# (Runs/ModuleLoader), built into <build>/lib, where the loader looks beside every program's folder.
# It holds its own copy of the layers it links, all hidden; only its C entry is exported.
#
#   quillet_module(<target> SOURCES <sources>... LAYERS <layer targets>... [PRIVATE <libraries>...])
function(quillet_module target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LAYERS;PRIVATE")
    add_library(${target} MODULE ${arg_SOURCES})
    set_target_properties(${target} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_link_libraries(${target} PRIVATE ${arg_LAYERS} quillet_warnings ${arg_PRIVATE})
    target_link_options(${target} PRIVATE LINKER:--exclude-libs,ALL)
    if(NOT QUILLET_SANITIZE)
        # Every library a module calls is linked to it: the loader binds all symbols at load.
        target_link_options(${target} PRIVATE LINKER:-z,defs)
    endif()
endfunction()
