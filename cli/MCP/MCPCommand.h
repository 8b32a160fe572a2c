#pragma once

namespace quarry {

// `quarryctl mcp`: serves MCP on standard input and output until the input ends; 0 then.
int runMCPCommand();

} // namespace quarry
