# Install layout and the Debian package (Linux only).
#
#   bin/ondrel                -> ../lib/ondrel/ondrel (relative link)
#   bin/ondrel-cli
#   lib/ondrel/ondrel            the host program
#   lib/ondrel/data/app.so       the application module
#   share/applications, share/metainfo, share/icons/hicolor, share/man/man1,
#   share/bash-completion, share/zsh/vendor-completions, share/fish/vendor_completions.d,
#   share/doc/ondrel
#
# The host finds its module through /proc/self/exe, which names the real file behind the link,
# so the module is looked up in lib/ondrel/data and never in the folder the user starts from.
#
#   cmake --install build [--prefix /usr] [--strip]      (DESTDIR works as usual)
#   cd build && cpack -G DEB                              (ondrel_<version>_<arch>.deb)

if(WIN32 OR NOT TARGET ondrel OR NOT TARGET app OR NOT TARGET ondrel-cli)
  return()
endif()

include(GNUInstallDirs)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The id of the desktop entry, the AppStream component and the icon; the host window names
# the same desktop file so docks group its window under the menu entry.
set(ONDREL_APP_ID app.ondrel.Ondrel)
set(ONDREL_INSTALL_PROGRAM_DIR "lib/ondrel" CACHE STRING
    "Folder under the prefix that holds the host program and its data folder")
set(ONDREL_INSTALL_ZSH_COMPLETION_DIR "${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions" CACHE STRING
    "Folder under the prefix for the zsh completion (on zsh's fpath)")
set(ONDREL_PACKAGE_MAINTAINER "Ondrel developers <packaging@ondrel.app>" CACHE STRING
    "Maintainer field of the Debian package")

set(packaging_source "${PROJECT_SOURCE_DIR}/packaging/linux")
set(packaging_build "${PROJECT_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${packaging_build}")

# The metainfo file is where a release gets its date; the manual pages carry the same date,
# and a version without a release entry is caught here rather than shipped.
file(READ "${packaging_source}/${ONDREL_APP_ID}.metainfo.xml" metainfo)
string(REGEX MATCH "<release version=\"${PROJECT_VERSION}\" date=\"([0-9-]+)\"" release_entry "${metainfo}")
if(NOT release_entry)
  message(FATAL_ERROR "packaging/linux/${ONDREL_APP_ID}.metainfo.xml has no <release> for version "
                      "${PROJECT_VERSION}: add one with its date")
endif()
set(ONDREL_RELEASE_DATE "${CMAKE_MATCH_1}")
file(STRINGS "${packaging_source}/changelog" changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^ondrel \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/linux/changelog does not start with an entry for version ${PROJECT_VERSION}")
endif()

# Programs.
install(TARGETS ondrel RUNTIME DESTINATION "${ONDREL_INSTALL_PROGRAM_DIR}")
install(TARGETS app LIBRARY DESTINATION "${ONDREL_INSTALL_PROGRAM_DIR}/data")
install(TARGETS ondrel-cli RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
cmake_path(RELATIVE_PATH ONDREL_INSTALL_PROGRAM_DIR BASE_DIRECTORY "${CMAKE_INSTALL_BINDIR}"
           OUTPUT_VARIABLE program_from_bin)
file(CREATE_LINK "${program_from_bin}/ondrel" "${packaging_build}/ondrel" SYMBOLIC)
install(FILES "${packaging_build}/ondrel" DESTINATION "${CMAKE_INSTALL_BINDIR}")

# Manual pages: ondrel-cli's is written from the program's own help texts at build time.
add_custom_command(
  OUTPUT "${packaging_build}/ondrel-cli.1.gz"
  COMMAND Python3::Interpreter "${packaging_source}/make-manpage.py" --cli "$<TARGET_FILE:ondrel-cli>"
          --version "${PROJECT_VERSION}" --date "${ONDREL_RELEASE_DATE}" --output "${packaging_build}/ondrel-cli.1.gz"
  DEPENDS ondrel-cli "${packaging_source}/make-manpage.py"
  COMMENT "Writing the ondrel-cli manual page from its help texts"
  VERBATIM)
configure_file("${packaging_source}/ondrel.1.in" "${packaging_build}/ondrel.1" @ONLY)
add_custom_command(
  OUTPUT "${packaging_build}/ondrel.1.gz"
  COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh "${packaging_build}/ondrel.1" "${packaging_build}/ondrel.1.gz"
  DEPENDS "${packaging_build}/ondrel.1"
  VERBATIM)
add_custom_command(
  OUTPUT "${packaging_build}/changelog.gz"
  COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh "${packaging_source}/changelog" "${packaging_build}/changelog.gz"
  DEPENDS "${packaging_source}/changelog"
  VERBATIM)
add_custom_target(ondrel_package_files ALL
  DEPENDS "${packaging_build}/ondrel-cli.1.gz" "${packaging_build}/ondrel.1.gz" "${packaging_build}/changelog.gz")
install(FILES "${packaging_build}/ondrel-cli.1.gz" "${packaging_build}/ondrel.1.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# Desktop integration.
install(FILES "${packaging_source}/${ONDREL_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/applications")
install(FILES "${packaging_source}/${ONDREL_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/metainfo")
install(DIRECTORY "${packaging_source}/icons/hicolor" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/icons")

# Shell completions.
install(FILES "${packaging_source}/completions/ondrel-cli.bash"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions" RENAME ondrel-cli)
install(FILES "${packaging_source}/completions/_ondrel-cli" DESTINATION "${ONDREL_INSTALL_ZSH_COMPLETION_DIR}")
install(FILES "${packaging_source}/completions/ondrel-cli.fish"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d")

# Package documents, where Debian looks for them.
install(FILES "${packaging_source}/copyright" "${packaging_build}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/ondrel")

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ondrel)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Ondrel developers")
set(CPACK_PACKAGE_CONTACT "${ONDREL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ONDREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://ondrel.app/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "give back storage taken by build caches and duplicate files")
# The summary above is the synopsis line; this is the extended description below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Ondrel finds storage you can give back and, for what you select, moves it
to the Trash or, on request, deletes it permanently, never without a fresh
check that the item is still the one that was scanned and still inside a
folder you granted.
.
It finds the build caches of developer tools (Flutter, Gradle and Xcode
outputs and caches), large files, and duplicate files confirmed by SHA-256,
and shows the free space of your home volume. The command ondrel-cli does
the same jobs without a window. Everything runs locally.")
include(CPack)
