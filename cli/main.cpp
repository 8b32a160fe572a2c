#include <cstdio>
#include <string>

#include "QuarryEngine/Grok/GrokCLIService.h"
#include "cli/MCP/MCPCommand.h"

// The command line answers every command word as unrecognised until its commands land.
int main(int argc, char** argv) {
    // No warm Grok agent outlives the program, whichever way main returns.
    struct StopAgents {
        ~StopAgents() { quarry::GrokCLIService::shutdownSharedPool(); }
    } stopAgents;
    if (argc == 2 && std::string(argv[1]) == "mcp") return quarry::runMCPCommand();
    std::string words;
    for (int i = 1; i < argc; ++i) {
        if (!words.empty()) words += ' ';
        words += argv[i];
    }
    std::fprintf(stderr, "CLI_USAGE_ERROR: Unknown command: %s\n",
                 words.empty() ? "(none)" : words.c_str());
    return 2;
}
