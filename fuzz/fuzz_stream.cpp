// libFuzzer entry of the stream checks (stream_target.h).
#include "stream_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    feldo_fuzz::stream_target::check_input(data, size);
    return 0;
}
