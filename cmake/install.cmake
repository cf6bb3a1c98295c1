# Installed like any Linux program: `cmake --install` puts the two programs in
# bin/, their manual pages in share/man/man1/ and the example configuration in
# share/doc/tavrik/examples/ under the prefix (/usr/local unless
# CMAKE_INSTALL_PREFIX says otherwise). scripts/package.sh builds the Debian
# package of the same files with CPack, under /usr.
include(GNUInstallDirs)

set(TAVRIK_EXAMPLE_CONFIG ${CMAKE_INSTALL_FULL_DOCDIR}/examples/config.example.toml)

# The manual pages are written by hand in roff (man/); the build fills in the
# version and the example's path and compresses them, as Debian keeps them.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(TAVRIK_MAN_PAGES)
foreach(page tavrik-tui tavrik-sim)
  configure_file(${CMAKE_SOURCE_DIR}/man/${page}.1.in ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.1.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_BINARY_DIR}/man/${page}.1 > ${CMAKE_BINARY_DIR}/man/${page}.1.gz
    DEPENDS ${CMAKE_BINARY_DIR}/man/${page}.1
    COMMENT "Compressing the manual page ${page}(1)")
  list(APPEND TAVRIK_MAN_PAGES ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${TAVRIK_MAN_PAGES})

foreach(program tavrik-tui tavrik-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
install(FILES ${TAVRIK_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/config.example.toml DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package (cpack -G DEB). Runtime dependencies come from the
# libraries the programs link (dpkg-shlibdeps), plus what they open at run
# time: the system's CA certificates for HTTPS, the time-zone database,
# keyctl for inspecting the stored login.
set(CPACK_PACKAGE_NAME tavrik)
set(CPACK_PACKAGE_VENDOR "tavrik")
set(CPACK_PACKAGE_CONTACT "tavrik maintainers <tavrik@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keyboard-driven trading terminal for DXtrade and Interactive Brokers")
set(CPACK_PACKAGE_DESCRIPTION
    "tavrik-tui shows a broker account's balances, positions, the day's orders and a live quote on one
terminal screen and trades from the keyboard (order form, one-key hotkeys), on DXtrade web platforms or
Interactive Brokers (TWS API). Every reported order is kept in a local SQLite log. tavrik-sim is a local
paper-trading platform speaking both protocols, for trying it without real money.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates, tzdata")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "keyutils")
set(CPACK_STRIP_FILES ON)
include(CPack)
