#include "Platform/IdleCores.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace Quillet {

double idleCores()
{
    const double cores = std::max(1U, std::thread::hardware_concurrency());
    double load = 0;
    if (getloadavg(&load, 1) != 1)
        return 0;
    return cores - load;
}

} // namespace Quillet
