# What `cmake --install build --prefix PREFIX` puts where:
#
#   PREFIX/bin/orvella                                   the program
#   PREFIX/share/orvella/                                its assets (assets/ without the README)
#   PREFIX/share/applications/orvella.desktop            the desktop entry
#   PREFIX/share/icons/hicolor/NxN/apps/orvella.png      the icon, one per size in dist/icons/
#   PREFIX/share/man/man1/orvella.1                      the manual page
#   PREFIX/share/bash-completion/completions/orvella     bash completion
#
# The program finds its assets as BINDIR/../share/orvella (engine/files.h),
# so the two destinations are fixed relative to each other and not taken
# from GNUInstallDirs, which a packager could point apart.

install(TARGETS orvella RUNTIME DESTINATION bin)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/ DESTINATION share/orvella
  PATTERN README.md EXCLUDE)

set(ORVELLA_DIST ${CMAKE_SOURCE_DIR}/dist)
install(FILES ${ORVELLA_DIST}/orvella.desktop DESTINATION share/applications)
file(GLOB icon_files CONFIGURE_DEPENDS ${ORVELLA_DIST}/icons/*x*.png)
foreach(icon ${icon_files})
  get_filename_component(size ${icon} NAME_WE)  # "48x48"
  install(FILES ${icon} DESTINATION share/icons/hicolor/${size}/apps RENAME orvella.png)
endforeach()
# The manual page carries the version of project().
configure_file(${ORVELLA_DIST}/orvella.1.in ${CMAKE_BINARY_DIR}/dist/orvella.1 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/dist/orvella.1 DESTINATION share/man/man1)
install(FILES ${ORVELLA_DIST}/orvella.bash-completion DESTINATION share/bash-completion/completions
  RENAME orvella)
