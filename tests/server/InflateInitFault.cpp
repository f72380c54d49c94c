#include "server/InflateInitFault.h"

#include <atomic>
#include <dlfcn.h>
#include <zlib.h>

namespace {

std::atomic<int> failing{0};

} // namespace

void failNextInflateInits(int count) { failing = count; }

// Takes the place of zlib's function in this executable (which comes first in symbol lookup).
extern "C" int inflateInit_(z_streamp stream, const char* version, int streamSize) {
    for (int left = failing.load(); left > 0;) {
        if (failing.compare_exchange_weak(left, left - 1)) return Z_MEM_ERROR;
    }
    using Real = int (*)(z_streamp, const char*, int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "inflateInit_"));
    return real(stream, version, streamSize);
}
