// The smallest MCP server the official TypeScript SDK makes, answering tools/list and each
// tools/call with the answer recorded from quarryctl for that tool (the file named by the first
// argument: {"tools": [...], "calls": {"<tool>": <result>}}), so that both servers put the same
// bytes on the wire.
import { readFileSync } from "node:fs";
import { Server } from "../../tests/fakes/mcp-client/node_modules/@modelcontextprotocol/sdk/dist/esm/server/index.js";
import { StdioServerTransport } from "../../tests/fakes/mcp-client/node_modules/@modelcontextprotocol/sdk/dist/esm/server/stdio.js";
import {
  CallToolRequestSchema,
  ErrorCode,
  ListToolsRequestSchema,
  McpError,
} from "../../tests/fakes/mcp-client/node_modules/@modelcontextprotocol/sdk/dist/esm/types.js";

const recorded = JSON.parse(readFileSync(process.argv[2], "utf8"));
const calls = new Map(Object.entries(recorded.calls));
const server = new Server({ name: "reference", version: "0.1" }, { capabilities: { tools: {} } });
server.setRequestHandler(ListToolsRequestSchema, async () => ({ tools: recorded.tools }));
server.setRequestHandler(CallToolRequestSchema, async (request) => {
  const answer = calls.get(request.params.name);
  if (answer) return answer;
  throw new McpError(ErrorCode.InvalidParams, "unknown tool: " + request.params.name);
});
await server.connect(new StdioServerTransport());
