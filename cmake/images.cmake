# The image set: tools/images/make_images draws every image of tools/images/ImageList.txt
# with cairo at build time (on the build machine, also in the Windows cross build); each PNG joins the resource table under its file name
# ("Background_2x.png" is the resource "Background_2x").
set(TORVEX_IMAGE_LIST ${CMAKE_SOURCE_DIR}/tools/images/ImageList.txt)
set(TORVEX_IMAGE_FONT /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf)
set(TORVEX_IMAGE_DIR ${TORVEX_GENERATED_DIR}/images)
file(MAKE_DIRECTORY ${TORVEX_IMAGE_DIR})

if(CMAKE_CROSSCOMPILING)
  # The cross compiler has no cairo to link: the tool is built with the build machine's own
  # compiler and cairo (found by the build machine's pkg-config, whatever the cross build set
  # for its own) and run natively. The same drawing gives the same PNG bytes as a native build.
  find_program(TORVEX_HOST_CXX NAMES c++ g++ REQUIRED)
  find_program(TORVEX_HOST_PKG_CONFIG pkg-config REQUIRED)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_LIBDIR --unset=PKG_CONFIG_PATH --unset=PKG_CONFIG_SYSROOT_DIR
            ${TORVEX_HOST_PKG_CONFIG} --cflags --libs cairo cairo-ft freetype2
    OUTPUT_VARIABLE torvex_host_cairo_flags OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE torvex_host_cairo_result)
  if(NOT torvex_host_cairo_result EQUAL 0)
    message(FATAL_ERROR "The build machine's cairo (cairo, cairo-ft, freetype2) was not found by pkg-config")
  endif()
  separate_arguments(torvex_host_cairo_flags UNIX_COMMAND "${torvex_host_cairo_flags}")
  set(TORVEX_MAKE_IMAGES ${CMAKE_BINARY_DIR}/host-tools/make_images)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host-tools)
  add_custom_command(OUTPUT ${TORVEX_MAKE_IMAGES}
    COMMAND ${TORVEX_HOST_CXX} -std=c++20 -O2 -o ${TORVEX_MAKE_IMAGES}
            ${CMAKE_SOURCE_DIR}/tools/images/make_images.cpp ${torvex_host_cairo_flags}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/images/make_images.cpp
    COMMENT "Building the image tool for the build machine"
    VERBATIM)
  add_custom_target(make_images DEPENDS ${TORVEX_MAKE_IMAGES})
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-ft)
  add_executable(make_images ${CMAKE_SOURCE_DIR}/tools/images/make_images.cpp)
  target_link_libraries(make_images PRIVATE PkgConfig::CAIRO Freetype::Freetype)
  # A build-time tool: the sanitizers of a test build have nothing to find in it.
  target_compile_options(make_images PRIVATE -fno-sanitize=all)
  target_link_options(make_images PRIVATE -fno-sanitize=all)
  set(TORVEX_MAKE_IMAGES $<TARGET_FILE:make_images>)
endif()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TORVEX_IMAGE_LIST})
file(STRINGS ${TORVEX_IMAGE_LIST} torvex_image_lines REGEX "^[A-Za-z]")
set(torvex_image_outputs "")
foreach(line IN LISTS torvex_image_lines)
  string(REGEX MATCH "^([A-Za-z0-9_]+)[ \t]+[0-9]+[ \t]+[0-9]+[ \t]+([0-9x+]+)" matched "${line}")
  if(NOT matched)
    message(FATAL_ERROR "ImageList.txt: malformed line '${line}'")
  endif()
  set(name ${CMAKE_MATCH_1})
  set(variants ${CMAKE_MATCH_2})
  if(variants STREQUAL "1x+2x")
    list(APPEND torvex_image_outputs ${TORVEX_IMAGE_DIR}/${name}.png)
    list(APPEND TORVEX_GENERATED_RESOURCES "${name}=${TORVEX_IMAGE_DIR}/${name}.png")
  endif()
  list(APPEND torvex_image_outputs ${TORVEX_IMAGE_DIR}/${name}_2x.png)
  list(APPEND TORVEX_GENERATED_RESOURCES "${name}_2x=${TORVEX_IMAGE_DIR}/${name}_2x.png")
endforeach()

add_custom_command(OUTPUT ${torvex_image_outputs}
  COMMAND ${TORVEX_MAKE_IMAGES} ${TORVEX_IMAGE_LIST} ${TORVEX_IMAGE_FONT} ${TORVEX_IMAGE_DIR}
  DEPENDS make_images ${TORVEX_MAKE_IMAGES} ${TORVEX_IMAGE_LIST} ${TORVEX_IMAGE_FONT}
  COMMENT "Drawing the image set"
  VERBATIM)

# The GUI tests check every listed image against the list itself.
if(TORVEX_TESTS)
  function(torvex_attach_image_list)
    if(TARGET torvex_gui_tests)
      target_compile_definitions(torvex_gui_tests PRIVATE TORVEX_IMAGE_LIST_PATH="${TORVEX_IMAGE_LIST}"
        TORVEX_MAKE_IMAGES_PATH="${TORVEX_MAKE_IMAGES}" TORVEX_IMAGE_FONT_PATH="${TORVEX_IMAGE_FONT}")
      add_dependencies(torvex_gui_tests make_images)
    endif()
  endfunction()
  cmake_language(DEFER CALL torvex_attach_image_list)
endif()
