// Writes the large lead store of the benchmarks (bench/LargeLeadStore.h) into a support folder
// of the caller's choosing, for the scripts that run whole programs over it.
//
// usage: large_store_file QUARRY_HOME

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bench/LargeLeadStore.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s QUARRY_HOME\n", argv[0]);
        return 2;
    }
    const quarry::bench::LargeLeadStoreFile data;
    const std::filesystem::path file =
        std::filesystem::path(argv[1]) / "Monitors" / "monitor-store.json";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << data.bytes;
    out.close();
    if (!out) {
        std::fprintf(stderr, "could not write %s\n", file.c_str());
        return 1;
    }
    std::printf("%s\n", file.c_str());
    return 0;
}
