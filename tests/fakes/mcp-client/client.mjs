// Drives an MCP server over stdio with the official TypeScript SDK: the command to start is
// given on the command line; prints one JSON object of what the server answered.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [command, ...args] = process.argv.slice(2);
const transport = new StdioClientTransport({ command, args, env: process.env, stderr: "inherit" });
const client = new Client({ name: "quarry-test-client", version: "1.0.0" });
await client.connect(transport);

const out = { server: client.getServerVersion() };
// The SDK checks the list against its own result schema (tool names, input schemas).
const listed = await client.listTools();
out.tools = listed.tools;
out.read = await client.callTool({ name: "monitor_get", arguments: {} });
out.write = await client.callTool({
  name: "monitor_create",
  arguments: { name: "Alpha", find: "hiring designers" },
});
out.failure = await client.callTool({ name: "monitor_get", arguments: { id: "nope" } });
try {
  await client.callTool({ name: "monitor_launchd", arguments: {} });
  out.unknown = null;
} catch (error) {
  out.unknown = { code: error.code, message: error.message };
}
await client.close();
process.stdout.write(JSON.stringify(out) + "\n");
