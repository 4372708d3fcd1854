# SPDX-License-Identifier: GPL-2.0-or-later
# Desktop integration: the desktop entry, the AppStream metainfo, the manual page, the icons.
set(KX_DESKTOP_DIR ${CMAKE_CURRENT_SOURCE_DIR}/desktop)
# Where the project's page and the screenshot (docs/screenshot.png) are published, and where its
# repository is; packagers set them. debian/control carries the same (test Debian.ControlFields).
set(KX_PROJECT_URL "https://weihnachten.invalid" CACHE STRING "Project home page for the AppStream metainfo")
set(KX_VCS_URL "https://weihnachten.invalid/weihnachten.git" CACHE STRING "The project's git repository")
configure_file(${KX_DESKTOP_DIR}/weihnachten.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/desktop/de.kx.weihnachten.metainfo.xml @ONLY)
configure_file(${KX_DESKTOP_DIR}/weihnachten.6.in ${CMAKE_CURRENT_BINARY_DIR}/desktop/weihnachten.6 @ONLY)

install(FILES ${KX_DESKTOP_DIR}/weihnachten.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/desktop/de.kx.weihnachten.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/desktop/weihnachten.6.gz
  COMMAND gzip -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/desktop/weihnachten.6 > ${CMAKE_CURRENT_BINARY_DIR}/desktop/weihnachten.6.gz
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/desktop/weihnachten.6 VERBATIM)
add_custom_target(weihnachten_manpage ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/desktop/weihnachten.6.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/desktop/weihnachten.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
foreach(size 16 32 48 256)
  install(FILES ${CMAKE_BINARY_DIR}/app/icons/${size}/weihnachten.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/pictures/icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME weihnachten.svg)
