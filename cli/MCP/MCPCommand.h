#pragma once

namespace quarry {

class QuarryBackend;

// `quarryctl mcp`: serves MCP on standard input and output over a copy of `backend` until the
// input ends; 0 then.
int runMCPCommand(const QuarryBackend& backend);

} // namespace quarry
