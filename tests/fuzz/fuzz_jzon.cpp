// libFuzzer entry point of the "jzon" target (see fuzz_inputs.h).
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzinputs::FindTarget("jzon")(data, size);
    return 0;
}
