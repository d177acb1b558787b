# Preset maps: resources/presetmaps/QTvx.presetmaps (a readable table) is turned by
# tools/make_preset_maps.cpp into the binary maps "PresetMap_QTvx_1" to "PresetMap_QTvx_3" that
# CustomPresetLoader reads when it loads a preset of an older format version.
#
# Included before cmake/resources.cmake: hands the maps to the resource table through
# TORVEX_GENERATED_RESOURCES and keeps the table itself out of it.

set(TORVEX_PRESET_MAP_TABLE ${CMAKE_SOURCE_DIR}/resources/presetmaps/QTvx.presetmaps)
set(TORVEX_PRESET_MAP_DIR ${TORVEX_GENERATED_DIR}/presetmaps)
file(MAKE_DIRECTORY ${TORVEX_PRESET_MAP_DIR})

set(torvex_preset_maps "")
foreach(version 1 2 3)
  list(APPEND torvex_preset_maps ${TORVEX_PRESET_MAP_DIR}/PresetMap_QTvx_${version}.qvpresetmap)
  list(APPEND TORVEX_GENERATED_RESOURCES
    "PresetMap_QTvx_${version}=${TORVEX_PRESET_MAP_DIR}/PresetMap_QTvx_${version}.qvpresetmap")
endforeach()

add_custom_command(OUTPUT ${torvex_preset_maps}
  COMMAND make_preset_maps ${TORVEX_PRESET_MAP_TABLE} QTvx ${TORVEX_PRESET_MAP_DIR}
  DEPENDS make_preset_maps ${TORVEX_PRESET_MAP_TABLE}
  COMMENT "Generating the preset maps"
  VERBATIM)

list(APPEND TORVEX_RESOURCE_EXCLUDE_DIRS presetmaps)
