#include "engine/TorvexParameters.h"

void TorvexParameters::getPluginInfo(GenericPluginInfo& info) {
    info.kind = kPluginKind;
    info.flags = kPluginFlags;
    info.code = "QTvx";
    info.name = "Torvex";
}
