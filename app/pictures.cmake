# SPDX-License-Identifier: GPL-2.0-or-later
# The pictures: run lists generated from the SVGs in app/pictures/, compiled into kx_app; PNG views
# of both pictures in pictures/ and the program icon in icons/<size>/ of this build folder.
set(KX_PICTURE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/pictures)
set(KX_PICTURE_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/picture_runs.cpp)
set(KX_PICTURE_PNGS
  ${CMAKE_CURRENT_BINARY_DIR}/pictures/scene.png ${CMAKE_CURRENT_BINARY_DIR}/pictures/scene_3x.png
  ${CMAKE_CURRENT_BINARY_DIR}/pictures/snowflake.png ${CMAKE_CURRENT_BINARY_DIR}/pictures/snowflake_8x.png)
set(KX_ICON_SIZES 256 48 32 16)
set(KX_ICON_PNGS)
foreach(size IN LISTS KX_ICON_SIZES)
  list(APPEND KX_ICON_PNGS ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}/weihnachten.png)
endforeach()

add_custom_command(
  OUTPUT ${KX_PICTURE_SOURCE} ${KX_PICTURE_PNGS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND picture_converter pictures ${KX_PICTURE_DIR}/scene.svg ${KX_PICTURE_DIR}/snowflake.svg
          ${KX_PICTURE_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/pictures
  DEPENDS picture_converter ${KX_PICTURE_DIR}/scene.svg ${KX_PICTURE_DIR}/snowflake.svg
  COMMENT "Converting the scene and the snowflake"
  VERBATIM)
add_custom_command(
  OUTPUT ${KX_ICON_PNGS}
  COMMAND picture_converter icon ${KX_PICTURE_DIR}/icon.svg ${CMAKE_CURRENT_BINARY_DIR}/icons ${KX_ICON_SIZES}
  DEPENDS picture_converter ${KX_PICTURE_DIR}/icon.svg
  COMMENT "Rendering the program icon"
  VERBATIM)
add_custom_target(kx_pictures DEPENDS ${KX_PICTURE_SOURCE} ${KX_PICTURE_PNGS} ${KX_ICON_PNGS})

target_sources(kx_app PRIVATE ${KX_PICTURE_SOURCE})
add_dependencies(kx_app kx_pictures)
