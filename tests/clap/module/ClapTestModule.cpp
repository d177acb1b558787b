// The test .clap library: the CLAP entry over the test product. Only clap_entry is exported.

#include "clap/ClapEntry.h"
#include "tests/clap/ClapTestProduct.h"

const ClapProduct& clapProduct() {
    return clapTestProduct();
}

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry clap_entry = {
    kClapVersion, clapEntryInit, clapEntryDeinit, clapEntryGetFactory};
