# libFuzzer targets, built only with clang and -DRVX_BUILD_FUZZERS=ON (scripts/fuzz does both in
# build-fuzz/). Included before the libraries so that their code carries the coverage and sanitizer
# instrumentation too.
option(RVX_BUILD_FUZZERS "Build the libFuzzer targets (clang only)" OFF)

if(RVX_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "RVX_BUILD_FUZZERS needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  set(RVX_SANITIZERS address,undefined)
  add_compile_options(-fsanitize=fuzzer-no-link,${RVX_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${RVX_SANITIZERS})
  add_custom_target(rvx_fuzzers)
endif()

# rvx_add_fuzzer(NAME name SOURCES ... LIBS ...): one libFuzzer executable in build-fuzz/fuzzers/,
# built by the target rvx_fuzzers. Does nothing unless fuzzers are enabled, so any folder may call it.
function(rvx_add_fuzzer)
  if(NOT RVX_BUILD_FUZZERS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS})
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${ARG_NAME} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers EXCLUDE_FROM_ALL ON)
  add_dependencies(rvx_fuzzers ${ARG_NAME})
endfunction()
