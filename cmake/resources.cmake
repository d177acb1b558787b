# Resource table embedded into the foundation library.
#
# Every file under resources/ (in any sub-folder; names starting with "." are skipped)
# becomes one data resource named after its file name without the last extension
# ("PresetMap_QTvx_1.qvpresetmap" is the resource "PresetMap_QTvx_1"). Lookups ignore case,
# so names must be unique without regard to case; the build fails otherwise.
#
# Files made during the build join the table through TORVEX_GENERATED_RESOURCES, which
# earlier included files append to: one entry "<name>=<absolute path>" per resource, e.g.
#   list(APPEND TORVEX_GENERATED_RESOURCES "WindowsSetupDocs=${TORVEX_GENERATED_DIR}/setup_docs.bin")
# The path may be the OUTPUT of a custom command in this directory; the table is rebuilt
# when it changes.
#
# Sub-folders of resources/ that another build step consumes itself (for example a source
# tree that is packed into an archive) are left out by appending their path relative to
# resources/ to TORVEX_RESOURCE_EXCLUDE_DIRS.
#
# Result: the generated source is appended to TORVEX_FOUNDATION_GENERATED_SOURCES.

set(TORVEX_RESOURCE_DIR ${CMAKE_SOURCE_DIR}/resources)

# Writes the embedder's list file ("<name>\t<path>" lines) for the given name=path entries,
# touching it only when its content changes.
function(torvex_write_resource_list list_file)
  set(content "")
  foreach(entry IN LISTS ARGN)
    string(FIND "${entry}" "=" eq)
    if(eq LESS 1)
      message(FATAL_ERROR "Resource entry '${entry}' is not of the form <name>=<path>")
    endif()
    string(SUBSTRING "${entry}" 0 ${eq} name)
    math(EXPR path_start "${eq} + 1")
    string(SUBSTRING "${entry}" ${path_start} -1 path)
    string(APPEND content "${name}\t${path}\n")
  endforeach()
  file(WRITE ${list_file}.new "${content}")
  file(COPY_FILE ${list_file}.new ${list_file} ONLY_IF_DIFFERENT)
  file(REMOVE ${list_file}.new)
endfunction()

# name=path entries for every file below a folder, skipping hidden files and the excluded
# sub-folders.
function(torvex_collect_resources out_var folder)
  set(entries "")
  if(IS_DIRECTORY ${folder})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE ${folder} ${folder}/*)
    list(SORT files)
    foreach(relative IN LISTS files)
      get_filename_component(file_name ${relative} NAME)
      if(file_name MATCHES "^\\.")
        continue()
      endif()
      set(excluded FALSE)
      foreach(dir IN LISTS ARGN)
        string(FIND "${relative}" "${dir}/" at)
        if(at EQUAL 0)
          set(excluded TRUE)
        endif()
      endforeach()
      if(NOT excluded)
        get_filename_component(name ${relative} NAME_WLE)
        list(APPEND entries "${name}=${folder}/${relative}")
      endif()
    endforeach()
  endif()
  set(${out_var} ${entries} PARENT_SCOPE)
endfunction()

# Runs the embedder over name=path entries into `output`, defining <prefix>Resources.
function(torvex_embed_resources output prefix)
  set(list_file ${output}.list)
  torvex_write_resource_list(${list_file} ${ARGN})
  set(paths "")
  foreach(entry IN LISTS ARGN)
    string(FIND "${entry}" "=" eq)
    math(EXPR path_start "${eq} + 1")
    string(SUBSTRING "${entry}" ${path_start} -1 path)
    list(APPEND paths ${path})
  endforeach()
  add_custom_command(OUTPUT ${output}
    COMMAND embed_resources ${output} ${list_file} ${prefix}
    DEPENDS embed_resources ${list_file} ${paths}
    COMMENT "Embedding resources into ${output}"
    VERBATIM)
endfunction()

torvex_collect_resources(torvex_resource_entries ${TORVEX_RESOURCE_DIR} ${TORVEX_RESOURCE_EXCLUDE_DIRS})
list(APPEND torvex_resource_entries ${TORVEX_GENERATED_RESOURCES})
torvex_embed_resources(${TORVEX_GENERATED_DIR}/resource_table.cpp torvexEmbedded ${torvex_resource_entries})
list(APPEND TORVEX_FOUNDATION_GENERATED_SOURCES ${TORVEX_GENERATED_DIR}/resource_table.cpp)

# The foundation tests check the embedder end to end on a fixture folder of their own; that
# table is linked into the test binary only, never into the library.
if(TORVEX_TESTS)
  torvex_collect_resources(torvex_fixture_entries ${CMAKE_SOURCE_DIR}/tests/foundation/resource-fixture)
  torvex_embed_resources(${TORVEX_GENERATED_DIR}/fixture_resource_table.cpp torvexFixture
    ${torvex_fixture_entries})
  function(torvex_attach_fixture_resources)
    if(TARGET torvex_foundation_tests)
      target_sources(torvex_foundation_tests PRIVATE ${TORVEX_GENERATED_DIR}/fixture_resource_table.cpp)
    endif()
  endfunction()
  # The test target is created later in the top-level file.
  cmake_language(DEFER CALL torvex_attach_fixture_resources)
endif()
