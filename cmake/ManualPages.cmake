# cvclientcfg_section3_pages(SOURCE_DIR OUTPUT_DIR RESULT)
#
# Makes the section-3 manual pages of SOURCE_DIR in OUTPUT_DIR: each *.3
# through configure_file (@ONLY: the version and the date), and for each
# further name on a page's NAME line ("first, second \- what they do") a
# symbolic link second.3 to the page, so that `man 3 second` finds it (a
# link, not a ".so" page: Debian's policy prefers links, and both rpmbuild
# and dh_compress carry them over to the compressed page). RESULT gets the
# pages and links made, for install(FILES), which installs a link as a link.
# OUTPUT_DIR holds nothing else: a page removed from SOURCE_DIR disappears.
function(cvclientcfg_section3_pages source_dir output_dir result)
    file(GLOB pages CONFIGURE_DEPENDS ${source_dir}/*.3)
    file(REMOVE_RECURSE ${output_dir})
    file(MAKE_DIRECTORY ${output_dir})
    set(made)
    foreach(page IN LISTS pages)
        get_filename_component(file_name ${page} NAME)
        get_filename_component(stem ${page} NAME_WLE)
        configure_file(${page} ${output_dir}/${file_name} @ONLY)
        list(APPEND made ${output_dir}/${file_name})

        file(STRINGS ${page} lines)
        list(FIND lines ".SH NAME" heading)
        if(heading EQUAL -1)
            message(FATAL_ERROR "${page} has no .SH NAME line")
        endif()
        math(EXPR name_line "${heading} + 1")
        list(GET lines ${name_line} names)
        string(REGEX REPLACE " \\\\- .*" "" names "${names}")
        string(REPLACE ", " ";" names "${names}")
        if(NOT stem IN_LIST names)
            message(FATAL_ERROR "the NAME line of ${page} does not name ${stem}")
        endif()
        list(REMOVE_ITEM names ${stem})
        foreach(name IN LISTS names)
            file(CREATE_LINK ${file_name} ${output_dir}/${name}.3 SYMBOLIC)
            list(APPEND made ${output_dir}/${name}.3)
        endforeach()
    endforeach()
    set(${result} ${made} PARENT_SCOPE)
endfunction()
