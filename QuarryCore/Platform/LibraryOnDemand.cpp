/*
 * Opens a shared library once and looks up functions in it, keeping the first failure as text to
 * be reported later.
 */
#include "QuarryCore/Platform/LibraryOnDemand.h"

#include <dlfcn.h>

#include <stdexcept>

namespace quarry {

LibraryOnDemand::LibraryOnDemand(const char* soname, std::string symbolSuffix)
    : soname_(soname), symbolSuffix_(std::move(symbolSuffix)) {
    // Never closed: the functions bound stay valid for the life of the process.
    handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = ::dlerror();
        problem_ = why ? why : "it could not be opened";
    }
}

void* LibraryOnDemand::address(const char* name) {
    // With glibc a null handle means the default search scope, so dlsym could return a same-named
    // function from elsewhere in the process.
    if (!handle_) return nullptr;
    const std::string symbol = name + symbolSuffix_;
    void* found = ::dlsym(handle_, symbol.c_str());
    // Later misses still return null but leave the first message in place.
    if (!found && problem_.empty()) problem_ = "it has no function " + symbol;
    return found;
}

void LibraryOnDemand::throwUnavailable(std::string_view operation) const {
    throw std::runtime_error(std::string(operation) + " needs the library " + soname_ +
                             ", which could not be loaded: " + problem_);
}

} // namespace quarry
