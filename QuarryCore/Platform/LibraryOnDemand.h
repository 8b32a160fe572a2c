#pragma once

#include <string>
#include <string_view>

namespace quarry {

// A system library opened on the first call that needs it rather than at program start, with
// its functions bound once. Most commands never need the large libraries (Unicode data,
// cryptography), and loading them at start took most of a short command's time.
class LibraryOnDemand {
public:
    // Opens `soname` (a versioned name such as "libcrypto.so.3"); `symbolSuffix` is added to
    // every name bound, for libraries whose functions carry their version in the name.
    LibraryOnDemand(const char* soname, std::string symbolSuffix = {});

    // Binds `slot` to the function `name`; a missing one leaves the library incomplete.
    template <class F> void bind(const char* name, F& slot) {
        slot = reinterpret_cast<F>(address(name));
    }

    // Opened and every function bound.
    bool complete() const { return handle_ != nullptr && problem_.empty(); }
    // Why the library is not complete: the loader's message or the first function missing.
    const std::string& problem() const { return problem_; }

    // Throws the error that `operation` cannot be done: the library is missing or incomplete.
    [[noreturn]] void throwUnavailable(std::string_view operation) const;

private:
    void* address(const char* name);

    std::string soname_;
    std::string symbolSuffix_;
    void* handle_ = nullptr;
    std::string problem_;
};

} // namespace quarry
