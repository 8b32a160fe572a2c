// The main of every test program.
#include <stdlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// CTest runs each test program in shards, told by GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX.
// gtest has chosen this shard's cases before any environment is set up; clearing the variables
// then keeps them from the processes the tests start (a worker that runs this program with its
// own filter would otherwise find its one case in another shard and run nothing).
class ShardVariablesCleared : public ::testing::Environment {
public:
    void SetUp() override {
        ::unsetenv("GTEST_TOTAL_SHARDS");
        ::unsetenv("GTEST_SHARD_INDEX");
    }
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ShardVariablesCleared);
    return RUN_ALL_TESTS();
}
