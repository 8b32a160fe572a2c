#include <cstdio>
#include <string>

// The command line answers every command word as unrecognised until its commands land.
int main(int argc, char** argv) {
    std::string words;
    for (int i = 1; i < argc; ++i) {
        if (!words.empty()) words += ' ';
        words += argv[i];
    }
    std::fprintf(stderr, "CLI_USAGE_ERROR: Unknown command: %s\n",
                 words.empty() ? "(none)" : words.c_str());
    return 2;
}
