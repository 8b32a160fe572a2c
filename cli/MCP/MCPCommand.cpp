#include "cli/MCP/MCPCommand.h"

#include <memory>

#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "cli/MCP/FrameReader.h"
#include "cli/MCP/MCPServer.h"

namespace quarry {

int runMCPCommand() {
    const auto root = QuarryPaths::support();
    QuarryBackendConfiguration configuration{
        std::make_shared<LeadStore>(root, LeadStore::PreRewriteHook{}),
        std::make_shared<VoiceStore>(root), std::make_shared<ContactStore>(root)};
    MCPServer server{QuarryBackend(std::move(configuration)), std::make_shared<FrameReader>(0)};
    server.serve();
    // No warm Grok agent outlives the session.
    server.backend.parts().grok.shutdownAll();
    return 0;
}

} // namespace quarry
