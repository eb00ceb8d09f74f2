# cvclientcfg_sanitizers_in_effect(<variable>)
# Sets <variable> to the list of sanitizers that the compile and link flags in
# effect turn on (address, undefined, fuzzer-no-link, thread, ...), from the
# project's CVCLIENTCFG_SANITIZE option and from CMAKE_<LANG>_FLAGS (CFLAGS,
# CXXFLAGS), their build-type variants and the linker flags (LDFLAGS). A later
# -fno-sanitize=<name> takes a name out again, as it does for the compiler.
function(cvclientcfg_sanitizers_in_effect variable)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
    set(flags "-fsanitize=${CVCLIENTCFG_SANITIZE}")
    foreach(flag_variable IN ITEMS
            CMAKE_C_FLAGS CMAKE_CXX_FLAGS CMAKE_C_FLAGS_${build_type} CMAKE_CXX_FLAGS_${build_type}
            CMAKE_EXE_LINKER_FLAGS CMAKE_SHARED_LINKER_FLAGS)
        string(APPEND flags " ${${flag_variable}}")
    endforeach()
    set(sanitizers)
    string(REGEX MATCHALL "-f(no-)?sanitize=[^ ]*" options "${flags}")
    foreach(option IN LISTS options)
        string(REGEX MATCH "^-f(no-)?sanitize=(.*)$" _ "${option}")
        set(negated "${CMAKE_MATCH_1}")
        string(REPLACE "," ";" names "${CMAKE_MATCH_2}")
        foreach(name IN LISTS names)
            if(name STREQUAL "")
                continue()
            endif()
            if(negated)
                list(REMOVE_ITEM sanitizers ${name})
            else()
                list(APPEND sanitizers ${name})
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES sanitizers)
    set(${variable} "${sanitizers}" PARENT_SCOPE)
endfunction()
