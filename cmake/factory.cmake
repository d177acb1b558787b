# The factory-content archive, built after the libraries (included once every subsystem is
# declared):
#   1. make_factory_bank (tools/factory-bank/) builds a plug-in object, loads each text preset of
#      resources/factory/ into it and writes the binary preset (factory presets: the values
#      before the band states; component presets: the component's values) into
#      generated/factory/; an unknown name or a value outside its range fails the build;
#   2. pack_archive packs that tree into generated/setup_docs.bin;
#   3. the archive becomes the resource "WindowsSetupDocs" (on Windows an RCDATA resource, elsewhere
#      in a table of its own), in the object
#      library torvex_factory_content, which adds the table when the binary carrying it loads.
# Link torvex_factory_content into every binary that installs the factory content (the product
# library, the tests and benchmarks that need it). The libraries never carry it, since the
# converter itself is built from them.

set(TORVEX_FACTORY_BINARY_DIR ${TORVEX_GENERATED_DIR}/factory)
set(TORVEX_SETUP_DOCS_ARCHIVE ${TORVEX_GENERATED_DIR}/setup_docs.bin)

# Folders are listed too, so that adding or removing one (even an empty one) reconfigures and
# repacks.
file(GLOB_RECURSE torvex_factory_content CONFIGURE_DEPENDS LIST_DIRECTORIES true ${TORVEX_FACTORY_CONTENT_DIR}/*)

add_executable(make_factory_bank ${CMAKE_SOURCE_DIR}/tools/factory-bank/MakeFactoryBank.cpp)
target_link_libraries(make_factory_bank PRIVATE torvex_engine)

add_custom_command(OUTPUT ${TORVEX_SETUP_DOCS_ARCHIVE}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TORVEX_FACTORY_BINARY_DIR}
  COMMAND make_factory_bank ${TORVEX_FACTORY_CONTENT_DIR} ${TORVEX_FACTORY_BINARY_DIR}
  COMMAND pack_archive ${TORVEX_SETUP_DOCS_ARCHIVE} ${TORVEX_FACTORY_BINARY_DIR}
  DEPENDS make_factory_bank pack_archive ${torvex_factory_content}
  COMMENT "Converting and packing the factory content"
  VERBATIM)

if(WIN32)
  # On Windows the archive is an RCDATA resource of the binaries that link this object.
  set(torvex_factory_script ${TORVEX_GENERATED_DIR}/TorvexFactoryContent.rc)
  torvex_write_resource_script(${torvex_factory_script} "WindowsSetupDocs=${TORVEX_SETUP_DOCS_ARCHIVE}")
  set_source_files_properties(${torvex_factory_script} PROPERTIES OBJECT_DEPENDS ${TORVEX_SETUP_DOCS_ARCHIVE})
  add_library(torvex_factory_content OBJECT ${torvex_factory_script})
else()
  torvex_embed_resources(${TORVEX_GENERATED_DIR}/factory_resource_table.cpp torvexFactory
    "WindowsSetupDocs=${TORVEX_SETUP_DOCS_ARCHIVE}")
  add_library(torvex_factory_content OBJECT
    ${CMAKE_SOURCE_DIR}/engine/factory/FactoryContentTable.cpp
    ${TORVEX_GENERATED_DIR}/factory_resource_table.cpp)
endif()
target_link_libraries(torvex_factory_content PUBLIC torvex_foundation)
