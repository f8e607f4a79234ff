#include "numa.hpp"

NumaPlacement& NumaPlacement::instance() {
    static NumaPlacement inst;
    return inst;
}

void NumaPlacement::bindThread(int threadNo) const {
    if (nodeForThread(threadNo) < 0)
        return;
    // Nothing to bind to until the processor topology is read.
}
