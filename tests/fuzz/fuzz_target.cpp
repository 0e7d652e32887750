// libFuzzer entry point, built once per target with FUZZ_TARGET naming it
// (see fuzz_inputs.h).
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzzinputs::InputFunction run = fuzzinputs::FindTarget(FUZZ_TARGET);
    run(data, size);
    return 0;
}
