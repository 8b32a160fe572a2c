// The main of every test program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/TestLogFolder.h"

int main(int argc, char** argv) {
    const quarry::testing::TestLogFolder log;
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
