// Reads one saved monitor back through an MCP server over stdio with the official TypeScript
// SDK: the monitor id first, then the command to start; prints one JSON object with the tool
// list's size, the summary list and the monitor's own answer.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [monitorId, command, ...args] = process.argv.slice(2);
const transport = new StdioClientTransport({ command, args, env: process.env, stderr: "inherit" });
const client = new Client({ name: "quarry-e2e-client", version: "1.0.0" });
await client.connect(transport);

const out = { server: client.getServerVersion() };
out.toolCount = (await client.listTools()).tools.length;
out.list = await client.callTool({ name: "monitor_get", arguments: {} });
out.monitor = await client.callTool({ name: "monitor_get", arguments: { id: monitorId } });
await client.close();
process.stdout.write(JSON.stringify(out) + "\n");
