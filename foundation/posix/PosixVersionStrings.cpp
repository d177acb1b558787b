// Version strings without a version resource: the library's own strings are built in from the
// project version (cmake/version.cmake).

#include "TorvexVersionData.h"
#include "foundation/Module.h"
#include "foundation/VersionInfo.h"

std::string readVersionString(std::int32_t index, const std::string& fileName) {
    if (!fileName.empty() && fileName != currentModulePath()) return {};
    switch (index) {
    case kVersionCompanyName:
        return TORVEX_VERSION_COMPANY_NAME;
    case kVersionFileDescription:
        return TORVEX_VERSION_FILE_DESCRIPTION;
    case kVersionFileVersion:
        return TORVEX_VERSION_FILE_VERSION;
    case kVersionLegalCopyright:
        return TORVEX_VERSION_LEGAL_COPYRIGHT;
    case kVersionProductName:
        return TORVEX_VERSION_PRODUCT_NAME;
    case kVersionProductVersion:
        return TORVEX_VERSION_PRODUCT_VERSION;
    case kVersionComments:
        return TORVEX_VERSION_COMMENTS;
    default:
        return {};
    }
}
