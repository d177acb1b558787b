# Version data of the library, taken from the project version and written to a generated
# header that the version record reads in place of a version resource (on Windows also to the
# version resource itself).

set(TORVEX_LEGAL_COPYRIGHT "Copyright (C) 2026 Quorvanta. All rights reserved."
    CACHE STRING "Legal notice shown by the product")
set(TORVEX_COMPANY_NAME "Quorvanta")

# The product version is shown as major.minor followed directly by the sub-version, one
# digit each ("1.31"); a longer minor or patch number would be read back wrongly.
if(PROJECT_VERSION_MINOR GREATER 9 OR PROJECT_VERSION_PATCH GREATER 9)
  message(FATAL_ERROR "Project version ${PROJECT_VERSION}: minor and patch must be single digits")
endif()
if(NOT PROJECT_VERSION_MAJOR GREATER 0)
  message(FATAL_ERROR "Project version ${PROJECT_VERSION}: the major version must be at least 1")
endif()
set(TORVEX_PRODUCT_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}${PROJECT_VERSION_PATCH}")
set(TORVEX_FILE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")

configure_file(${CMAKE_CURRENT_LIST_DIR}/VersionData.h.in ${TORVEX_GENERATED_DIR}/TorvexVersionData.h @ONLY)

if(WIN32)
  # On Windows the same strings form the library's version resource, read back through the
  # version API; cmake/resources.cmake compiles the script into the binaries.
  set(TORVEX_FILE_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(TORVEX_WINDOWS_VERSION_SCRIPT ${TORVEX_GENERATED_DIR}/TorvexVersion.rc)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/VersionResource.rc.in ${TORVEX_WINDOWS_VERSION_SCRIPT} @ONLY)
endif()
