#include "tests/clap/ClapTestProduct.h"

// The test binary carries the test product; the test .clap library defines its own.
const ClapProduct& clapProduct() {
    return clapTestProduct();
}
