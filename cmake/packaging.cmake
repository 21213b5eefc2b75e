# The Debian package: `cpack -G DEB` in the build folder writes kelvane_<version>_<arch>.deb
# (amd64 here, arm64 in a cross build) with the LV2, VST3 and CLAP plugins under /usr/lib,
# both programs in /usr/bin, their manual pages, the copyright file and the changelog. Files
# from packaging/.

set(pkg ${PROJECT_SOURCE_DIR}/packaging)
set(pkg_out ${CMAKE_BINARY_DIR}/packaging)
set(doc_dir share/doc/kelvane)

# The changelog's newest entry must be this version.
file(STRINGS ${pkg}/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^kelvane \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with \"${changelog_top}\": add an entry for "
    "version ${PROJECT_VERSION} at its top")
endif()

# The manual pages carry the version from project().
foreach(page kelvane.1 kelvane-live.1)
  configure_file(${pkg}/${page}.in ${pkg_out}/${page} @ONLY)
endforeach()

# A native package: the changelog is changelog.gz. Debian wants it and the manual pages
# compressed, reproducibly (no name, no time).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(gz_outputs "")
foreach(pair "${pkg_out}/kelvane.1;kelvane.1.gz" "${pkg_out}/kelvane-live.1;kelvane-live.1.gz"
    "${pkg}/changelog;changelog.gz")
  list(GET pair 0 source)
  list(GET pair 1 name)
  add_custom_command(OUTPUT ${pkg_out}/${name}
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${source} > ${pkg_out}/${name}
    DEPENDS ${source} VERBATIM)
  list(APPEND gz_outputs ${pkg_out}/${name})
endforeach()
add_custom_target(kelvane_package_files ALL DEPENDS ${gz_outputs})

install(FILES ${pkg_out}/kelvane.1.gz ${pkg_out}/kelvane-live.1.gz DESTINATION share/man/man1)
install(FILES ${pkg}/copyright ${pkg_out}/changelog.gz DESTINATION ${doc_dir})
install(FILES ${pkg}/lintian-overrides DESTINATION share/lintian/overrides RENAME kelvane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quillora)
set(CPACK_PACKAGE_CONTACT "Quillora <kelvane@quillora.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The synopsis, then the long description (CPack indents its lines).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ring modulator with FM carrier and ladder filters")
file(READ ${pkg}/description CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quillora.com/kelvane")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The JACK library is loaded when kelvane-live starts; PipeWire's JACK serves as well.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack0")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2 | pipewire-jack")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
