// libFuzzer entry of the convert checks (convert_target.h).
#include "convert_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    feldo_fuzz::convert_target::check_input(data, size);
    return 0;
}
