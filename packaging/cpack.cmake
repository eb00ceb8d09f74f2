# Debian and RPM packages, split the way Debian splits a shared library:
#   libcvclientcfg1     the library and its SONAME link (named after the SONAME)
#   libcvclientcfg-dev  headers, the .so link, pkg-config and CMake files
#   cvclientcfg         the tool and its man page
# Made by packaging/build-packages.sh; the same three packages as RPMs.
set(CVCLIENTCFG_PACKAGE_CONTACT "libcvclientcfg maintainers <maintainers@libcvclientcfg.example>")
set(CVCLIENTCFG_RUNTIME_PACKAGE libcvclientcfg${PROJECT_VERSION_MAJOR})
set(CVCLIENTCFG_DEVELOPMENT_PACKAGE libcvclientcfg-dev)
set(CVCLIENTCFG_TOOL_PACKAGE cvclientcfg)

# Every package carries its copyright file and changelog in
# /usr/share/doc/<package>/. The changelog's date is SOURCE_DATE_EPOCH's when
# it is set (string(TIMESTAMP) honours it), so rebuilding gives the same bytes.
string(TIMESTAMP CVCLIENTCFG_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
    COMMAND gzip -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/changelog > ${changelog_gz}
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog
    VERBATIM)
add_custom_target(cvclientcfg_changelog_gz ALL DEPENDS ${changelog_gz})
foreach(component IN ITEMS runtime development tool)
    string(TOUPPER ${component} upper)
    set(package ${CVCLIENTCFG_${upper}_PACKAGE})
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/debian/copyright ${changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
    # The lintian overrides of a package, where it has any (each says why).
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/debian/${package}.lintian-overrides)
        install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/debian/${package}.lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${package}
            COMPONENT ${component})
    endif()
endforeach()

set(CPACK_PACKAGE_NAME cvclientcfg)
set(CPACK_PACKAGE_VENDOR "libcvclientcfg developers")
set(CPACK_PACKAGE_CONTACT "${CVCLIENTCFG_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime development tool)
set(CPACK_COMPONENTS_GROUPING IGNORE)

# Each package's synopsis (first line) and long description.
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"client configuration library of the backup product
libcvclientcfg configures the client side of a backup product for the kinds
of application data on its host. Hosts written in C, C++ or Python load it
and call configureClient, getDiscoveredUIDs and releaseBuffer.
This package holds the shared library.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"client configuration library of the backup product (development files)
libcvclientcfg configures the client side of a backup product for the kinds
of application data on its host.
This package holds the C and C++ headers, the pkg-config file and the CMake
package (find_package(cvclientcfg)).")
set(CPACK_COMPONENT_TOOL_DESCRIPTION
"command-line tool of the backup product's client configuration
cvclientcfg lists the discovered application data of the host and applies or
checks a declaration string through libcvclientcfg, for installer scripts and
operators.")

# Debian
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CVCLIENTCFG_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SOURCE cvclientcfg)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps finds what the binaries need. For the tool's need of
# libcvclientcfg1, which no installed package provides yet, cpack-project.cmake
# runs it with the library package's symbols file beside it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${CVCLIENTCFG_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# A shlibs file beside the symbols file, for tools that read only shlibs
# (only the library package has a shared object).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${CVCLIENTCFG_DEVELOPMENT_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${CVCLIENTCFG_RUNTIME_PACKAGE} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${CVCLIENTCFG_TOOL_PACKAGE})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION admin)

# RPM: the same packages with the same files.
set(CPACK_RPM_COMPONENT_INSTALL ON)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE "Proprietary")
set(CPACK_RPM_PACKAGE_GROUP "System Environment/Libraries")
set(CPACK_RPM_RUNTIME_PACKAGE_NAME ${CVCLIENTCFG_RUNTIME_PACKAGE})
set(CPACK_RPM_DEVELOPMENT_PACKAGE_NAME ${CVCLIENTCFG_DEVELOPMENT_PACKAGE})
set(CPACK_RPM_DEVELOPMENT_PACKAGE_REQUIRES "${CVCLIENTCFG_RUNTIME_PACKAGE} = ${PROJECT_VERSION}")
set(CPACK_RPM_TOOL_PACKAGE_NAME ${CVCLIENTCFG_TOOL_PACKAGE})
set(CPACK_RPM_DEVELOPMENT_PACKAGE_GROUP "Development/Libraries")
set(CPACK_RPM_TOOL_PACKAGE_GROUP "Applications/System")
foreach(component IN ITEMS RUNTIME DEVELOPMENT TOOL)
    # Split at the first line end by position: REGEX REPLACE applies a "^"
    # again after each match, so it took every line but the last away.
    set(text "${CPACK_COMPONENT_${component}_DESCRIPTION}")
    string(FIND "${text}" "\n" line_end)
    math(EXPR rest "${line_end} + 1")
    string(SUBSTRING "${text}" 0 ${line_end} summary)
    string(SUBSTRING "${text}" ${rest} -1 description)
    set(CPACK_RPM_${component}_PACKAGE_SUMMARY "${summary}")
    set(CPACK_RPM_${component}_PACKAGE_DESCRIPTION "${description}")
endforeach()
# No /usr/lib/.build-id links (a file list of their own per build) and no
# debuginfo packages; build times and file times from SOURCE_DATE_EPOCH.
set(CPACK_RPM_SPEC_MORE_DEFINE
"%define _build_id_links none
%define debug_package %{nil}
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _buildhost reproducible")
# Directories that the system's own packages own.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/doc /usr/share/lintian /usr/share/lintian/overrides /usr/share/man /usr/share/man/man1
    /usr/include /usr/${CMAKE_INSTALL_LIBDIR} /usr/${CMAKE_INSTALL_LIBDIR}/pkgconfig /usr/${CMAKE_INSTALL_LIBDIR}/cmake)

# What only the built tree knows (the symbols file checked against the built
# library, the tool's dependencies) is worked out when cpack runs.
set(CVCLIENTCFG_SYMBOLS_TEMPLATE ${CMAKE_CURRENT_SOURCE_DIR}/debian/${CVCLIENTCFG_RUNTIME_PACKAGE}.symbols)
# dpkg takes control files by their names: triggers, symbols.
set(CVCLIENTCFG_TRIGGERS ${CMAKE_CURRENT_SOURCE_DIR}/debian/triggers)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/cpack-built-files.cmake CONTENT
"set(CVCLIENTCFG_BUILT_LIBRARY \"$<TARGET_FILE:cvclientcfg>\")
set(CVCLIENTCFG_BUILT_TOOL \"$<TARGET_FILE:cvclientcfg_tool>\")
")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cpack-project.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/cpack-project.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack-project.cmake)
# What CPack's DEB generator cannot write (the Multi-Arch fields; a library
# package whose ldconfig trigger stands alone) is put into the .deb files
# once they are made.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/deb-post-build.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/deb-post-build.cmake @ONLY)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/deb-post-build.cmake)

include(CPack)
