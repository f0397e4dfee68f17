// libFuzzer entry of the input-kinds checks (inputs_target.h).
#include "inputs_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    feldo_fuzz::inputs_target::check_input(data, size);
    return 0;
}
