# SPDX-License-Identifier: GPL-2.0-or-later
# Modules that go wrong, and where the program looks for its module when installed.
foreach(kind refuse other_abi null_routine no_entry)
  add_library(kx_fake_media_${kind} MODULE ${CMAKE_CURRENT_LIST_DIR}/fake_media_module.cpp)
  target_include_directories(kx_fake_media_${kind} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(kx_fake_media_${kind} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
  add_dependencies(kx_tests kx_fake_media_${kind})
endforeach()
target_compile_definitions(kx_fake_media_refuse PRIVATE KX_FAKE_REFUSE)
target_compile_definitions(kx_fake_media_other_abi PRIVATE KX_FAKE_OTHER_ABI)
target_compile_definitions(kx_fake_media_null_routine PRIVATE KX_FAKE_NULL_ROUTINE)
target_compile_definitions(kx_tests PRIVATE
  KX_MEDIA_MODULE_PATH="$<TARGET_FILE:kx_media_module>"
  KX_STREAM_MODULE_PATH="$<TARGET_FILE:kx_stream_module>"
  KX_MEDIA_MODULE_REL_INSTALL="${KX_MEDIA_MODULE_REL_INSTALL}"
  KX_FAKE_MEDIA_REFUSE="$<TARGET_FILE:kx_fake_media_refuse>"
  KX_FAKE_MEDIA_OTHER_ABI="$<TARGET_FILE:kx_fake_media_other_abi>"
  KX_FAKE_MEDIA_NULL_ROUTINE="$<TARGET_FILE:kx_fake_media_null_routine>"
  KX_FAKE_MEDIA_NO_ENTRY="$<TARGET_FILE:kx_fake_media_no_entry>")
