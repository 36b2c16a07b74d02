# Debian packages by CPack: `cpack --preset package` after building the
# package preset, or `cpack` in any build folder.
#
# Four packages, so that the command line does not pull in Qt nor a program
# using the library the dialog:
#   varnisk         the command line, the tables, its man page, bash completion
#   varnisk-gui     the dialog, its desktop entry, icon and man page; depends on
#                   varnisk of the same version for the tables
#   libmorvane1     the shared library; depends on varnisk of the same version
#                   for the tables, which it finds beside itself
#   libmorvane-dev  its headers, pkg-config and CMake files, an example
# Their other dependencies are read from the programs' shared libraries by
# dpkg-shlibdeps.

# Each package's description starts with its own summary line; a project
# DESCRIPTION would be put before both.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnisk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Varnisk developers")
# Whoever builds packages for others puts their own address here.
set(VARNISK_MAINTAINER "The Varnisk developers <maintainers@varnisk.invalid>"
    CACHE STRING "The Maintainer field of the packages")
set(CPACK_PACKAGE_CONTACT "${VARNISK_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli lib dev)
if(VARNISK_BUILD_GUI)
    list(APPEND CPACK_COMPONENTS_ALL gui)
endif()
set(CPACK_COMPONENT_GUI_DEPENDS cli)
set(CPACK_COMPONENT_LIB_DEPENDS cli)
set(CPACK_COMPONENT_DEV_DEPENDS lib)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME varnisk)
# Opened at run time for -f auto, so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "libuchardet0")
set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS "varnisk-gui, parallel")
set(CPACK_DEBIAN_CLI_DESCRIPTION
    "convert Chinese text files between encodings and text forms
Varnisk converts Chinese text between GB, GBK, BIG5, HZ, UTF-7, UTF-8 and
UNICODE (UTF-16, either byte order), simplified text to traditional on the
way to BIG5 phrase by phrase, and GB text to pinyin or to the components of
its characters. Malformed input and characters the target cannot hold
become substitutes and are counted on standard error, or fail the run with
--strict. Files of any size convert in constant memory; whole folder trees
convert in one process, several files at once.
.
This package holds the command-line program varnisk and its tables.")

set(CPACK_DEBIAN_GUI_PACKAGE_NAME varnisk-gui)
set(CPACK_DEBIAN_GUI_PACKAGE_SECTION x11)
# Qt's own texts (the file chooser, the views' menus) in the dialog's
# language are data the program loads, not a library dpkg-shlibdeps sees.
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "qt6-translations-l10n")
# Qt draws the SVG icon through a plugin, and the page view needs a font
# with the Chinese characters; neither shows in the program's libraries.
set(CPACK_DEBIAN_GUI_PACKAGE_RECOMMENDS "libqt6svg6, fonts-noto-cjk | fonts-wqy-microhei")
set(CPACK_DEBIAN_GUI_DESCRIPTION
    "Chinese text converter - desktop dialog
Varnisk converts Chinese text between GB, GBK, BIG5, HZ, UTF-7, UTF-8 and
UNICODE (UTF-16), and GB text to pinyin or character components.
.
This package holds varnisk-gui, a Qt dialog that converts a file and shows
the result as a page and as a hex dump.")

set(CPACK_DEBIAN_LIB_PACKAGE_NAME libmorvane1)
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
# Programs built against the library depend on this version or later.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIB_DESCRIPTION
    "Chinese text conversion library
Morvane converts Chinese text between GB, GBK, GB18030, BIG5, HZ, UTF-7,
UTF-8, UTF-16 and UTF-32, simplified text to traditional and back phrase by
phrase, and GB text to pinyin or to the components of its characters, in
buffers of any size.
.
This package holds the shared library, with a C interface for programs in
any language.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libmorvane-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "Chinese text conversion library - development files
Morvane converts Chinese text between encodings and text forms.
.
This package holds the C and C++ headers, the pkg-config and CMake package
files, and the example morvane-convert.c, a tiny iconv.")

include(CPack)
