# SPDX-License-Identifier: GPL-3.0-or-later
# Compile and link flags of the sanitizer and fuzzer builds; they apply to everything below,
# the plug-ins included, because the tests load those into the instrumented executables.
if(LUMIVO_SANITIZE)
  if(NOT LUMIVO_SANITIZE MATCHES "^(address|undefined|address,undefined|undefined,address|thread)$")
    message(FATAL_ERROR "LUMIVO_SANITIZE: address,undefined or thread, not '${LUMIVO_SANITIZE}'")
  endif()
  add_compile_options(-fsanitize=${LUMIVO_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${LUMIVO_SANITIZE})
  if(LUMIVO_SANITIZE MATCHES "undefined")
    # Every UBSan finding stops the test, as ASan's do.
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  # The default options (tests/sanitizer/defaults.cpp) go into every executable and plug-in made
  # from here on.
  add_library(lumivo_sanitizer_defaults OBJECT ${PROJECT_SOURCE_DIR}/tests/sanitizer/defaults.cpp)
  target_compile_definitions(lumivo_sanitizer_defaults PRIVATE
    LUMIVO_TSAN_SUPPRESSIONS="${PROJECT_SOURCE_DIR}/tests/sanitizer/tsan.supp")
  link_libraries(lumivo_sanitizer_defaults)
endif()

if(LUMIVO_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LUMIVO_BUILD_FUZZERS needs clang (CC=clang CXX=clang++ or the fuzz preset)")
  endif()
  # Coverage feedback for the code under test; the fuzz targets themselves link -fsanitize=fuzzer.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# lumivo_without_sanitizers(target): a target that must stay free of any sanitizer runtime, such as a
# library preloaded into a program that was not built with one.
function(lumivo_without_sanitizers target)
  if(LUMIVO_SANITIZE OR LUMIVO_BUILD_FUZZERS)
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
    target_link_options(${target} PRIVATE -fno-sanitize=all)
    get_target_property(libs ${target} LINK_LIBRARIES)
    list(REMOVE_ITEM libs lumivo_sanitizer_defaults)
    set_target_properties(${target} PROPERTIES LINK_LIBRARIES "${libs}")
  endif()
endfunction()

# lumivo_faults_on_purpose(SOURCES files... TARGETS targets...): code that stores through a null
# pointer or divides by zero to make a real crash. UBSan would stop the test at that line, before
# the crash the test is about; ASan and every other check stay on.
function(lumivo_faults_on_purpose)
  cmake_parse_arguments(F "" "" "SOURCES;TARGETS" ${ARGN})
  if(LUMIVO_SANITIZE MATCHES "undefined")
    if(F_SOURCES)
      set_source_files_properties(${F_SOURCES} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES
        COMPILE_OPTIONS "-fno-sanitize=null,integer-divide-by-zero")
    endif()
    foreach(target IN LISTS F_TARGETS)
      target_compile_options(${target} PRIVATE -fno-sanitize=null,integer-divide-by-zero)
    endforeach()
  endif()
endfunction()
