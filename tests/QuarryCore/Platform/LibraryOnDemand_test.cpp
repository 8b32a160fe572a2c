/*
 * Checks a helper that opens a shared library at run time and looks up functions in it by name. A
 * test binds function pointers one after another, then asks whether the library is complete and,
 * if not, what the problem was. The C library serves as the one that can be opened, so these tests
 * need a Linux system with libc.so.6.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "QuarryCore/Platform/LibraryOnDemand.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// Turns the exception into its text so that the whole message can be compared.
std::string unavailableMessage(const LibraryOnDemand& library, std::string_view operation) {
    try {
        library.throwUnavailable(operation);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    // Reached only if the call returns normally. The odd text then shows up in the failed
    // comparison.
    return "(nothing thrown)";
}

// A library is used only when it opened and every function was found; otherwise the error
// names the operation, the library and what went wrong.
TEST(LibraryOnDemand, BindsEveryFunctionOrSaysWhatIsMissing) {
    using Length = std::size_t (*)(const char*);
    struct Case {
        const char* label;
        const char* soname;
        const char* suffix;
        const char* name;
        std::string message; // empty: complete
    };
    // The second row binds "str" with the suffix "len", which must find strlen. In the last row,
    // the part after the colon is the system loader's own wording.
    const Case cases[] = {
        {"a function the library has", "libc.so.6", "", "strlen", ""},
        {"a name completed by the suffix", "libc.so.6", "len", "str", ""},
        {"a function the library lacks", "libc.so.6", "", "quarry_no_such_function",
         "Counting needs the library libc.so.6, which could not be loaded: it has no function "
         "quarry_no_such_function"},
        {"a library that is not there", "libquarry-no-such.so.1", "", "strlen",
         "Counting needs the library libquarry-no-such.so.1, which could not be loaded: "
         "libquarry-no-such.so.1: cannot open shared object file: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LibraryOnDemand library(c.soname, c.suffix);
        Length length = nullptr;
        // Opening the library doesn't throw when it is missing. The failure is kept and shows in
        // complete() after the bind.
        library.bind(c.name, length);
        EXPECT_EQ(library.complete(), c.message.empty());
        if (c.message.empty()) {
            // The pointer is called next, so a null must stop the test first.
            ASSERT_NE(length, nullptr);
            // A real call shows that the right function was bound, not merely some address.
            EXPECT_EQ(length("four"), 4u);
        } else {
            EXPECT_EQ(unavailableMessage(library, "Counting"), c.message);
        }
    }
}

// The first function missing is the one named, however many follow it.
TEST(LibraryOnDemand, NamesTheFirstFunctionMissing) {
    LibraryOnDemand library("libc.so.6");
    void (*first)() = nullptr;
    void (*second)() = nullptr;
    std::size_t (*found)(const char*) = nullptr;
    library.bind("quarry_first_missing", first);
    // A function found between two missing ones must not clear the recorded problem.
    library.bind("strlen", found);
    library.bind("quarry_second_missing", second);
    EXPECT_FALSE(library.complete());
    // Here the text is the bare reason. The operation and the library's name are added when the
    // exception is thrown.
    EXPECT_EQ(library.problem(), "it has no function quarry_first_missing");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
