// A scripted ACP agent on the official TypeScript SDK. It speaks to the client under test over
// standard input and output, checks each request and response the client writes against the
// SDK's own schemas, and sends one of every kind of message an agent sends. It reports the
// outcome of its checks as the last message chunk of the first prompt: "peer-checks: ok" or
// "peer-checks: failed: ...".
import { Readable, Writable } from "node:stream";

import * as acp from "@agentclientprotocol/sdk";
// The schemas are not among the package's exports; load them from the installed files.
import * as schemas from "./node_modules/@agentclientprotocol/sdk/dist/v1/schema/zod.gen.js";

const SESSION_ID = "peer-session-1";
const failures = [];

function check(condition, what) {
    if (!condition) failures.push(what);
}

function validate(schema, value, what) {
    const parsed = schema.safeParse(value);
    check(parsed.success, `${what}: ${parsed.success ? "" : JSON.stringify(parsed.error.issues)}`);
}

const permissionOptions = [
    { optionId: "reject-1", name: "Reject", kind: "reject_once" },
    { optionId: "allow-always-1", name: "Always allow", kind: "allow_always" },
    { optionId: "allow-once-1", name: "Allow once", kind: "allow_once" },
];

async function askPermission(client, options) {
    const response = await client.request("session/request_permission", {
        sessionId: SESSION_ID,
        toolCall: { toolCallId: "call-1", title: "Write notes.txt", kind: "edit", status: "pending" },
        options,
    });
    validate(schemas.zRequestPermissionResponse, response, "permission response");
    return response.outcome;
}

async function update(client, sessionUpdate) {
    await client.notify("session/update", { sessionId: SESSION_ID, update: sessionUpdate });
}

const app = acp
    .agent({ name: "quarry-acp-peer" })
    .onRequest("initialize", ({ params }) => {
        validate(schemas.zInitializeRequest, params, "initialize params");
        check(params.protocolVersion === 1, "protocolVersion is 1");
        return { protocolVersion: acp.PROTOCOL_VERSION, agentCapabilities: { loadSession: false } };
    })
    .onRequest("session/new", ({ params }) => {
        validate(schemas.zNewSessionRequest, params, "session/new params");
        check(Array.isArray(params.mcpServers) && params.mcpServers.length === 0, "no MCP servers");
        return { sessionId: SESSION_ID };
    })
    .onRequest("session/prompt", async ({ params, client }) => {
        validate(schemas.zPromptRequest, params, "session/prompt params");
        if (params.sessionId !== SESSION_ID) {
            throw acp.RequestError.invalidParams({ sessionId: params.sessionId }, "unknown session");
        }
        check(params.prompt.length === 1 && params.prompt[0].type === "text", "one text block");
        const text = params.prompt[0].text;

        // The prompt comes back unchanged, so the client can compare both directions.
        await update(client, { sessionUpdate: "agent_message_chunk", content: { type: "text", text } });
        await update(client, {
            sessionUpdate: "agent_thought_chunk",
            content: { type: "text", text: "thinking about it" },
        });
        await update(client, {
            sessionUpdate: "tool_call",
            toolCallId: "call-1",
            title: "Search posts",
            kind: "search",
            status: "pending",
            content: [
                { type: "content", content: { type: "text", text: "first" } },
                { type: "diff", path: "/tmp/notes.txt", oldText: null, newText: "x" },
                { type: "content", content: { type: "text", text: "second" } },
            ],
        });
        await update(client, {
            sessionUpdate: "tool_call_update",
            toolCallId: "call-1",
            status: "completed",
            content: [{ type: "content", content: { type: "text", text: "done" } }],
        });
        await update(client, {
            sessionUpdate: "plan",
            entries: [{ content: "Look", priority: "high", status: "in_progress" }],
        });
        await update(client, { sessionUpdate: "available_commands_update", availableCommands: [] });
        await client.notify("x.ai/session/update", {
            sessionId: SESSION_ID,
            update: { sessionUpdate: "agent_message_chunk", content: { type: "text", text: "vendor" } },
        });
        await client.notify("_quarry/progress", { step: 1 });

        // The client grants the first request and refuses the next two.
        const granted = await askPermission(client, permissionOptions);
        check(granted.outcome === "selected" && granted.optionId === "allow-once-1",
              `granted ${JSON.stringify(granted)}`);
        const refused = await askPermission(client, permissionOptions);
        check(refused.outcome === "selected" && refused.optionId === "reject-1",
              `refused ${JSON.stringify(refused)}`);
        const cancelled = await askPermission(client, permissionOptions.slice(1));
        check(cancelled.outcome === "cancelled", `cancelled ${JSON.stringify(cancelled)}`);

        const written = await client.request("fs/write_text_file", {
            sessionId: SESSION_ID,
            path: "/tmp/notes.txt",
            content: "notes",
        });
        validate(schemas.zWriteTextFileResponse, written ?? {}, "write_text_file response");

        const verdict = failures.length === 0 ? "peer-checks: ok"
                                              : "peer-checks: failed: " + failures.join("; ");
        await update(client, { sessionUpdate: "agent_message_chunk", content: { type: "text", text: verdict } });
        return { stopReason: "end_turn" };
    });

const stream = acp.ndJsonStream(Writable.toWeb(process.stdout), Readable.toWeb(process.stdin));
const connection = app.connect(stream);
await connection.closed;
