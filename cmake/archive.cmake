# Factory content: the factory bank in resources/factory/ is kept as sectioned text presets
# ("FactoryPresets" with "Default Setting" at its root and category folders, "ApplicationData"
# with "Component Presets/<Kind>/"). cmake/factory.cmake converts it with the product's own
# parameter model into binary presets, packs them into the "KZ/ISB/3" archive and carries that
# as the resource "WindowsSetupDocs".
#
# Included before cmake/resources.cmake: keeps the text tree out of the library's resource table.

set(TORVEX_FACTORY_CONTENT_DIR ${CMAKE_SOURCE_DIR}/resources/factory)
list(APPEND TORVEX_RESOURCE_EXCLUDE_DIRS factory)
