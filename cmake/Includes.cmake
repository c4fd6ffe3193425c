# Includes are written from the source root ("server/ServerState.h"), yet a target reaches only the
# headers of its own folder and of the libraries it links: each folder is offered through a view of
# its own in the build tree, include/<view>/<folder>, a link to the source folder, and a library
# hands its view on to whoever links it. A header of a library a target does not link fails to be
# found instead of building by chance. A view is a whole folder: capture's holds capture/qt/ too
# (whose headers need Qt all the same), and the settings store's is app/.
function(brightowl_include_view target scope folder)
    string(REPLACE "/" "_" view ${folder})
    set(root ${PROJECT_BINARY_DIR}/include/${view})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    set(link ${root}/${folder})
    set(current "")
    if(IS_SYMLINK ${link})
        file(READ_SYMLINK ${link} current)
    endif()
    # Made again when the source tree has moved.
    if(NOT current STREQUAL ${PROJECT_SOURCE_DIR}/${folder})
        file(REMOVE ${link})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
    endif()
    target_include_directories(${target} ${scope} ${root})
endfunction()
