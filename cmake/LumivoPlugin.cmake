# lumivo_output_plugin(name sources...): an output plug-in shipped in the run folder's plugins/ and
# installed into <libdir>/lumivo/plugins.
function(lumivo_output_plugin name)
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE lumivo_plugin_api)
  set_target_properties(${name} PROPERTIES
    PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${LUMIVO_PLUGIN_DIR}
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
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
