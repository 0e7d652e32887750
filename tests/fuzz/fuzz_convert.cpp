// libFuzzer entry point of the "convert" target (see fuzz_inputs.h).
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzinputs::FindTarget("convert")(data, size);
    return 0;
}
