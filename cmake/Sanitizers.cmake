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
