#include "Processors/VipsRuntime.h"

#include <mutex>
#include <stdexcept>

#include <vips/vips8>

namespace Quillet {

void startVips()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("quillet") != 0)
            throw std::runtime_error("libvips could not start");
        vips_block_untrusted_set(TRUE);
        vips_cache_set_max(0);
    });
}

} // namespace Quillet
