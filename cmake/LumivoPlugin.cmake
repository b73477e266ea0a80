# SPDX-License-Identifier: GPL-3.0-or-later
# lumivo_output_plugin(name sources...): an output plug-in shipped in the run folder's plugins/ and
# installed into <libdir>/lumivo/plugins.
function(lumivo_output_plugin name)
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE lumivo_plugin_api)
  set_target_properties(${name} PROPERTIES
    PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${LUMIVO_PLUGIN_DIR}
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
  # Read-only relocations bound at load, as Debian hardens its binaries; the host opens with RTLD_NOW anyway.
  target_link_options(${name} PRIVATE -Wl,-z,relro,-z,now)
  install(TARGETS ${name} LIBRARY DESTINATION ${LUMIVO_INSTALL_PLUGINDIR})
endfunction()

# lumivo_test_plugin(name sources...): a plug-in for the tests only, kept out of the run folder.
function(lumivo_test_plugin name)
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE lumivo_plugin_api)
  set_target_properties(${name} PROPERTIES
    PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testplugins
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
endfunction()
