// A scripted ACP agent on the official TypeScript SDK. It speaks to the client under test over
// standard input and output and checks each request and response the client writes against the
// SDK's own schemas.
//
// The scenario is the value of ACP_PEER_SCENARIO, or of a "--scenario NAME" argument; other
// arguments (such as "agent --model M --always-approve stdio") are only recorded.
//   codec (default)     one of every kind of message an agent sends; the outcome of its checks is
//                       the last message chunk of the first prompt: "peer-checks: ok" or
//                       "peer-checks: failed: ...".
//   turn                every prompt is answered with "echo: " and the prompt in two chunks,
//                       reasoning, tool calls, an agent request and one permission request; the
//                       reasoning reads "thinking; found 2; permission=<option id or cancelled>".
//   error               as turn, but a prompt starting with "fail" is answered with -32603.
//   silent-initialize   never answers "initialize".
//   hang-turn           sends one answer chunk, then never ends the turn.
//   flood-turn          answers a prompt with 64 KiB pieces of output and no line feed, for ever.
//   exit-mid-turn       sends one answer chunk, then exits with status 3.
//   idle-exit           as turn, then exits 200 ms after its first turn has ended.
// ACP_PEER_ANSWERS, a JSON array of texts, makes the session scenarios answer the agent's n-th
// prompt with its n-th text (the last one repeating) in place of the echo; the turn around it
// is unchanged.
// ACP_PEER_ANSWER_RULES, a JSON array of {"contains", "answer"}, answers a prompt that contains a
// rule's text with that rule's answer (the first rule that matches), ahead of ACP_PEER_ANSWERS,
// so that one road can script several kinds of prompt at once.
// ACP_PEER_FRAMES, a JSON array of hex texts, makes the session scenarios write each as raw bytes
// and a line feed to standard output in every turn, after its first answer chunk: frames the
// SDK would never send (truncated, ill-typed, not JSON, not UTF-8).
// ACP_PEER_PERMISSION_KIND is the tool kind of the session scenarios' permission request
// ("edit" when unset).
// ACP_PEER_IGNORE_SIGTERM=1 makes it ignore SIGTERM; ACP_PEER_LINGER=1 keeps it running after the
// end of its input, as an agent that outlives its client would. With ACP_PEER_LOG set, one JSON line per
// event is appended to that file: "start" (pid, argv, cwd, the QUARRY_ variables it can see,
// ACP_PEER_EXTRA), "in" (each message it reads: id, method, result or error), "permission"
// (the outcome it got) and "checks" (failures of the schema checks).
import { appendFileSync, readFileSync } from "node:fs";
import { Readable, Writable } from "node:stream";

import * as acp from "@agentclientprotocol/sdk";
// The schemas are not among the package's exports; load them from the installed files.
import * as schemas from "./node_modules/@agentclientprotocol/sdk/dist/v1/schema/zod.gen.js";

const SESSION_ID = "peer-session-1";
const failures = [];

// ACP_PEER_SETTINGS names a JSON object of ACP_PEER_* variables, read at each start and taken
// over the environment's, so that a test can change what the next agent does after the client
// that starts it (and its environment) has been made. A missing file changes nothing.
if (process.env.ACP_PEER_SETTINGS) {
    let settings = {};
    try {
        settings = JSON.parse(readFileSync(process.env.ACP_PEER_SETTINGS, "utf8"));
    } catch (error) {
        if (error.code !== "ENOENT") throw error;
    }
    for (const [name, value] of Object.entries(settings)) {
        if (!name.startsWith("ACP_PEER_")) throw new Error(`not a peer setting: ${name}`);
        process.env[name] = String(value);
    }
}

const args = process.argv.slice(2);
const scenarioArg = args.indexOf("--scenario");
const scenario = scenarioArg >= 0 ? args[scenarioArg + 1]
                                  : (process.env.ACP_PEER_SCENARIO || "codec");
const logFile = process.env.ACP_PEER_LOG;
const permissionKind = process.env.ACP_PEER_PERMISSION_KIND || "edit";

function log(event) {
    if (logFile) appendFileSync(logFile, JSON.stringify({ pid: process.pid, ...event }) + "\n");
}

if (process.env.ACP_PEER_LINGER === "1") setInterval(() => {}, 1000);
if (process.env.ACP_PEER_IGNORE_SIGTERM === "1") {
    process.on("SIGTERM", () => log({ event: "sigterm" }));
}
log({
    event: "start",
    argv: args,
    cwd: process.cwd(),
    scenario,
    quarryVariables: Object.keys(process.env).filter((k) => k.startsWith("QUARRY_")).sort(),
    extra: process.env.ACP_PEER_EXTRA ?? null,
});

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

function codecAgent() {
return acp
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
}

const never = () => new Promise(() => {});

const scriptedAnswers = process.env.ACP_PEER_ANSWERS ? JSON.parse(process.env.ACP_PEER_ANSWERS)
                                                     : null;
let promptsAnswered = 0;
const rawFrames = process.env.ACP_PEER_FRAMES ? JSON.parse(process.env.ACP_PEER_FRAMES) : [];
function writeRawFrames() {
    for (const hex of rawFrames) process.stdout.write(Buffer.concat([Buffer.from(hex, "hex"),
                                                                     Buffer.from("\n")]));
}
const answerRules = process.env.ACP_PEER_ANSWER_RULES
    ? JSON.parse(process.env.ACP_PEER_ANSWER_RULES) : [];
function nextAnswer(prompt) {
    const rule = answerRules.find((r) => typeof prompt === "string" && prompt.includes(r.contains));
    if (rule) return rule.answer;
    if (!scriptedAnswers || scriptedAnswers.length === 0) return null;
    return scriptedAnswers[Math.min(promptsAnswered++, scriptedAnswers.length - 1)];
}

// The scenarios a session is tested against; sessions are numbered from 1.
function sessionAgent() {
    let sessions = 0;
    const known = new Set();
    let turnsEnded = 0;

    async function echoTurn(client, sessionId, prompt) {
        const say = (sessionUpdate, extra) =>
            client.notify("session/update", { sessionId, update: { sessionUpdate, ...extra } });
        const scripted = nextAnswer(prompt);
        const text = scripted ?? prompt;
        const half = Math.floor(text.length / 2);
        if (scripted === null) await say("agent_message_chunk", { content: { type: "text", text: "echo: " } });
        await say("agent_message_chunk", { content: { type: "text", text: text.slice(0, half) } });
        writeRawFrames();
        await say("agent_thought_chunk", { content: { type: "text", text: "thinking; " } });
        await say("tool_call", { toolCallId: "call-1", title: "  Search posts ", kind: "search",
                                 status: "pending" });
        await say("tool_call_update", { toolCallId: "call-1", status: "in_progress",
            content: [{ type: "content", content: { type: "text", text: "found 2; " } }] });
        await say("tool_call_update", { toolCallId: "call-1", title: "Search posts",
                                        status: "completed" });
        await say("plan", { entries: [{ content: "Look", priority: "high", status: "pending" }] });
        await client.notify("x.ai/session/update", { sessionId, update: {
            sessionUpdate: "agent_message_chunk", content: { type: "text", text: text.slice(half) } } });
        const written = await client.request("fs/write_text_file",
                                             { sessionId, path: "/tmp/notes.txt", content: "x" });
        validate(schemas.zWriteTextFileResponse, written ?? {}, "write_text_file response");
        const response = await client.request("session/request_permission", {
            sessionId,
            toolCall: { toolCallId: "call-2", title: "Write notes.txt", kind: permissionKind,
                        status: "pending" },
            options: permissionOptions,
        });
        validate(schemas.zRequestPermissionResponse, response, "permission response");
        const outcome = response.outcome.outcome === "selected" ? response.outcome.optionId
                                                                : response.outcome.outcome;
        log({ event: "permission", outcome });
        if (failures.length) log({ event: "checks", failures: failures.splice(0) });
        await say("agent_thought_chunk", { content: { type: "text", text: `permission=${outcome}` } });
    }

    return acp
        .agent({ name: "quarry-acp-peer" })
        .onRequest("initialize", async ({ params }) => {
            validate(schemas.zInitializeRequest, params, "initialize params");
            if (scenario === "silent-initialize") await never();
            return { protocolVersion: acp.PROTOCOL_VERSION, agentCapabilities: { loadSession: false } };
        })
        .onRequest("session/new", ({ params }) => {
            validate(schemas.zNewSessionRequest, params, "session/new params");
            const sessionId = `peer-session-${++sessions}`;
            known.add(sessionId);
            log({ event: "session", sessionId, cwd: params.cwd });
            return { sessionId };
        })
        .onRequest("session/prompt", async ({ params, client }) => {
            validate(schemas.zPromptRequest, params, "session/prompt params");
            if (!known.has(params.sessionId)) {
                throw acp.RequestError.invalidParams({ sessionId: params.sessionId }, "unknown session");
            }
            const text = params.prompt[0]?.text ?? "";
            const say = (t) => client.notify("session/update", { sessionId: params.sessionId,
                update: { sessionUpdate: "agent_message_chunk", content: { type: "text", text: t } } });
            if (scenario === "hang-turn") {
                await say("partial");
                await never();
            }
            if (scenario === "flood-turn") {
                const piece = "x".repeat(65536);
                for (;;) {
                    if (!process.stdout.write(piece)) {
                        await new Promise((resume) => process.stdout.once("drain", resume));
                    }
                }
            }
            if (scenario === "exit-mid-turn") {
                await say("partial");
                setTimeout(() => process.exit(3), 50);
                await never();
            }
            if (scenario === "error" && text.startsWith("fail")) throw acp.RequestError.internalError();
            await echoTurn(client, params.sessionId, text);
            if (scenario === "idle-exit" && ++turnsEnded === 1) setTimeout(() => process.exit(0), 200);
            return { stopReason: "end_turn" };
        })
        .onNotification("session/cancel", () => log({ event: "cancel" }));
}

// Every message the client writes is recorded before the SDK reads it.
let pendingText = "";
const decoder = new TextDecoder();
const recorded = Readable.toWeb(process.stdin).pipeThrough(new TransformStream({
    transform(chunk, controller) {
        pendingText += decoder.decode(chunk, { stream: true });
        let nl;
        while ((nl = pendingText.indexOf("\n")) >= 0) {
            const line = pendingText.slice(0, nl);
            pendingText = pendingText.slice(nl + 1);
            try {
                const m = JSON.parse(line);
                log({ event: "in", id: m.id ?? null, method: m.method ?? null,
                      result: m.result ?? null, error: m.error ?? null });
            } catch {
                log({ event: "in", unreadable: line });
            }
        }
        controller.enqueue(chunk);
    },
}));

const app = scenario === "codec" ? codecAgent() : sessionAgent();
const stream = acp.ndJsonStream(Writable.toWeb(process.stdout), recorded);
const connection = app.connect(stream);
await connection.closed;
