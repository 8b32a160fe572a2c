/*
 * Runs one MCP session: the server reads frames from standard input until serve returns, and then
 * its own backend's Grok workers are shut down.
 */
#include "cli/MCP/MCPCommand.h"

#include <memory>

#include "QuarryEngine/Backend/GrokService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Platform/ProcessInterrupt.h"
#include "cli/MCP/FrameReader.h"
#include "cli/MCP/MCPServer.h"
#include "cli/QuarryCLI.h"

namespace quarry {

int runMCPCommand(const QuarryBackend& backend) {
    MCPServer server{backend, std::make_shared<FrameReader>(0)};
    // Set before serve, which holds this thread for the whole session.
    server.interrupt = ProcessInterrupt::token();
    server.serve();
    // No warm Grok agent outlives the session.
    server.backend.grok().shutdownGrokWorkers();
    return 0;
}

int QuarryCLI::runMCP(const QuarryBackend& backend) {
    return runMCPCommand(backend);
}

} // namespace quarry
