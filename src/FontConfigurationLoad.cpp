#include "FontConfigurationLoad.h"

#include <future>

#ifdef HALVORIN_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace startup {

namespace {

std::future<void>& pendingLoad() {
    static std::future<void> load;
    return load;
}

}  // namespace

void begin_font_configuration_load() {
#ifdef HALVORIN_HAVE_FONTCONFIG
    std::future<void>& load = pendingLoad();
    if (!load.valid()) {
        // Loaded twice at once the library keeps one and drops the other, so whatever else asks
        // for it meanwhile is still served; awaiting this before the first use of fonts keeps
        // the user-interface thread from loading it a second time. A configuration that cannot
        // be loaded is reported by the library, and again when the font database asks for it.
        load = std::async(std::launch::async, [] { (void)FcInit(); });
    }
#endif
}

void await_font_configuration_load() {
    std::future<void>& load = pendingLoad();
    if (load.valid()) {
        load.get();
    }
}

}  // namespace startup
