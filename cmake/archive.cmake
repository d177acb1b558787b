# Factory-content archive: the folder resources/factory/ (its "ApplicationData" and
# "FactoryPresets" folders) is packed by tools/pack_archive.cpp into the "KZ/ISB/3" archive that
# the library carries as the resource "WindowsSetupDocs" and unpacks with SetupDocsArchive.
# Without that folder the archive holds no entries.
#
# Included before cmake/resources.cmake: hands the archive to the resource table through
# TORVEX_GENERATED_RESOURCES and keeps the loose factory files out of the table.

set(TORVEX_FACTORY_CONTENT_DIR ${CMAKE_SOURCE_DIR}/resources/factory)
set(TORVEX_SETUP_DOCS_ARCHIVE ${TORVEX_GENERATED_DIR}/setup_docs.bin)

# Folders are listed too, so that adding or removing one (even an empty one) reconfigures and
# repacks.
file(GLOB_RECURSE torvex_factory_content CONFIGURE_DEPENDS LIST_DIRECTORIES true
  ${TORVEX_FACTORY_CONTENT_DIR}/*)
if(IS_DIRECTORY ${TORVEX_FACTORY_CONTENT_DIR})
  set(torvex_pack_source ${TORVEX_FACTORY_CONTENT_DIR})
else()
  set(torvex_pack_source "")
endif()

add_custom_command(OUTPUT ${TORVEX_SETUP_DOCS_ARCHIVE}
  COMMAND pack_archive ${TORVEX_SETUP_DOCS_ARCHIVE} ${torvex_pack_source}
  DEPENDS pack_archive ${torvex_factory_content}
  COMMENT "Packing the factory-content archive"
  VERBATIM)

list(APPEND TORVEX_GENERATED_RESOURCES "WindowsSetupDocs=${TORVEX_SETUP_DOCS_ARCHIVE}")
list(APPEND TORVEX_RESOURCE_EXCLUDE_DIRS factory)
