/*
 * Holds the state behind the agents tab and derives its texts from it. Selecting a tool,
 * connecting, copying and the two disclosures change a few fields; the getters compute their
 * strings from those fields on each call, so nothing derived is cached. One shared signal,
 * changed, announces state changes, which means a new mutator has to emit it or the properties go
 * stale. The connector's last outcome decides between the caption, its warning state and the
 * connected texts.
 */
#include "Quarry/Agents/AgentsScreenModel.h"

namespace quarry {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// The enum's raw value serves both as the shown name and as the identifier that selectTool parses
// back.
std::string name(AgentTool tool) {
    return std::string(rawValue(tool));
}

} // namespace

// These texts name the bare command, so the agent has to find quarryctl on its PATH; the connector
// writes the installed launcher's path instead.
std::string agentSnippet(AgentTool tool) {
    switch (tool) {
    case AgentTool::claudeCode:
        return "claude mcp add quarryctl -- quarryctl mcp";
    case AgentTool::codex:
        return "[mcp_servers.quarryctl]\ncommand = \"quarryctl\"\nargs = [\"mcp\"]";
    default:
        return "{\n"
               "  \"mcpServers\": {\n"
               "    \"quarryctl\": { \"command\": \"quarryctl\", \"args\": [\"mcp\"] }\n"
               "  }\n"
               "}";
    }
}

std::string agentNote(AgentTool tool) {
    switch (tool) {
    case AgentTool::grok:
        return "You already have Grok \u2014 it powers Quarry. No extra install; just point it at "
               "the local tool.";
    case AgentTool::chatGPT:
        return "ChatGPT Desktop only \u2014 the web app can't launch a local tool. Enable "
               "developer mode / connectors first.";
    case AgentTool::other:
        return "Any MCP-capable agent works \u2014 point it at the local quarryctl mcp command.";
    default:
        return {};
    }
}

AgentsScreenModel::AgentsScreenModel(Connector connector, std::shared_ptr<Pasteboard> pasteboard,
                                     int copyResetMs, QObject* parent)
    : QObject(parent), connector_(std::move(connector)), pasteboard_(std::move(pasteboard)),
      copied_(copyResetMs) {
    // The copied and copyTitle properties notify through changed, so the flag's own signal is
    // passed on; without this the button would keep its old title.
    connect(&copied_, &CopyFlag::copiedChanged, this, &AgentsScreenModel::changed);
}

QString AgentsScreenModel::toolName() const {
    return text(name(tool_));
}

QVariantList AgentsScreenModel::tabs() {
    QVariantList out;
    // If titles ever differ from the raw names, value must stay the raw name, because selectTool
    // looks the agent up by it.
    for (const auto tool : allCases<AgentTool>())
        out.append(QVariantMap{{"value", text(name(tool))}, {"title", text(name(tool))}});
    return out;
}

bool AgentsScreenModel::oneClick() const {
    // Follows from the config format: Cursor has a JSON file and gets the button, ChatGPT has none
    // and gets the instruction step.
    return agentConfigFormat(tool_) != AgentConfigFormat::none;
}

bool AgentsScreenModel::connected() const {
    using Kind = MCPConnector::Result::Kind;
    // No outcome yet counts as not connected, and so does manualOnly, which is not a warning
    // either.
    return connectState_ &&
           (connectState_->kind == Kind::connected || connectState_->kind == Kind::updated);
}

QString AgentsScreenModel::stepTitle() const {
    switch (tool_) {
    case AgentTool::chatGPT:
        return QStringLiteral("Add a local MCP server in ChatGPT Desktop");
    case AgentTool::other:
        return QStringLiteral("Add this MCP server to your agent");
    default:
        return text("Connect " + name(tool_) + " \u2014 one click");
    }
}

QString AgentsScreenModel::connectTitle() const {
    return text("Connect " + name(tool_));
}

// The two warnings are tested first, a connected agent gets an empty caption, and the general text
// is left for no outcome yet or manualOnly. For a failed connect, detail holds the reason; for a
// connected or updated one it holds the config path.
QString AgentsScreenModel::caption() const {
    using Kind = MCPConnector::Result::Kind;
    if (connectState_ && connectState_->kind == Kind::notInstalled)
        return QStringLiteral("The quarryctl command isn't ready yet \u2014 relaunch Quarry once, "
                              "then press Connect again.");
    if (connectState_ && connectState_->kind == Kind::failed)
        return text("Couldn't write the config (" + connectState_->detail +
                    "). Use \u201cset it up yourself\u201d below.");
    if (connected()) return {};
    return QStringLiteral(
        "One click \u2014 Quarry writes the config file for you, on this computer. What your "
        "agent then reads through Quarry goes to that agent's own model.");
}

bool AgentsScreenModel::captionWarns() const {
    using Kind = MCPConnector::Result::Kind;
    // Must name the same kinds that get a warning text in caption(), or a warning would be shown
    // as plain text or the reverse.
    return connectState_ &&
           (connectState_->kind == Kind::notInstalled || connectState_->kind == Kind::failed);
}

bool AgentsScreenModel::updatedEntry() const {
    return connectState_ && connectState_->kind == MCPConnector::Result::Kind::updated;
}

QString AgentsScreenModel::connectedTitle() const {
    if (updatedEntry()) return text(name(tool_) + "'s quarryctl server was updated");
    return text(name(tool_) + " is connected");
}

QString AgentsScreenModel::connectedDetail() const {
    // For Cursor this gives "Restart Cursor if it's open, then just ask it."; both sentences below
    // end with it.
    const std::string restart = "Restart " + name(tool_) + " if it's open, then just ask it.";
    // The file the connector wrote, as the user sees it ("~" for the home folder).
    const std::string path = connectState_ ? connectState_->detail : std::string();
    if (updatedEntry())
        return text("Its command in " + path +
                    " named a program that is gone; it now starts this Quarry's quarryctl. " +
                    restart);
    return text("Wrote " + path + ". " + restart);
}

QString AgentsScreenModel::snippet() const {
    return text(agentSnippet(tool_));
}

QString AgentsScreenModel::note() const {
    return text(agentNote(tool_));
}

QString AgentsScreenModel::copyTitle() const {
    return copied() ? QStringLiteral("Copied \u2713") : QStringLiteral("Copy");
}

QString AgentsScreenModel::rawToggleTitle() const {
    return showRaw_ ? QStringLiteral("Hide the raw connection")
                    : QStringLiteral("Show the raw connection");
}

void AgentsScreenModel::setShowManual(bool open) {
    // Setting the same value again emits nothing, so a view bound both ways does not trigger
    // itself.
    if (showManual_ == open) return;
    showManual_ = open;
    Q_EMIT changed();
}

// The property is CONSTANT and has no change signal, so a text that depends on the chosen tool or
// on an outcome needs a property of its own.
QVariantMap AgentsScreenModel::texts() {
    return {
        {"title", "Hand Quarry to your AI."},
        {"intro", "Your AI agent can run and operate Quarry for you. Use the AI you already have "
                  "to set up monitors and follow up with new leads."},
        {"agents", "GROK \u00b7 CLAUDE \u00b7 CURSOR \u00b7 CHATGPT \u00b7 ANY MCP AGENT"},
        {"pick", "Pick your tool"},
        {"again", "Write the config again"},
        {"manual", "Prefer to set it up yourself?"},
        {"step2", "That's it \u2014 just ask your AI"},
        {"prompts", QStringList{"Run my monitors and show me today's strong matches.",
                                "Find people fed up with Notion and draft replies in my voice.",
                                "Create a monitor for founders hiring designers.",
                                "What new leads came in overnight?"}},
        {"capabilities", "Run monitors \u00b7 list & search leads \u00b7 create monitors \u00b7 "
                         "draft replies in your voice \u00b7 check status"},
        {"local", "Runs locally \u00b7 no token \u00b7 searches go to Grok and X, what your "
                  "agent reads goes to its model, the rest stays on this computer."},
        {"raw", "quarryctl mcp  \u2014  a local stdio MCP server. Your agent launches it on "
                "demand; it reads your monitors, drives your local Grok, and returns leads. "
                "Nothing is hosted."},
    };
}

void AgentsScreenModel::selectTool(const QString& raw) {
    const auto tool = enumFromRaw<AgentTool>(raw.toStdString());
    // An unknown name leaves the selection, the outcome and the copy flag as they were.
    if (!tool) return;
    tool_ = *tool;
    // The outcome belongs to the agent chosen before; kept, it would show the new one as connected
    // or failed. The two disclosures stay as the user left them.
    connectState_.reset();
    copied_.clear();
    Q_EMIT changed();
}

void AgentsScreenModel::connectTool() {
    // Runs the connector on the calling thread and replaces any earlier outcome, so a retry that
    // succeeds also removes the warning.
    connectState_ = connector_(tool_);
    Q_EMIT changed();
}

void AgentsScreenModel::appeared() {
    tool_ = AgentTool::grok;
    connectState_.reset();
    copied_.clear();
    showRaw_ = false;
    // Set directly rather than through setShowManual, so the single signal below announces the
    // whole reset.
    showManual_ = false;
    Q_EMIT changed();
}

void AgentsScreenModel::copySnippet() {
    pasteboard_->setPlainText(agentSnippet(tool_));
    // No emit is needed here: the flag's change reaches the view through the connection made in
    // the constructor.
    copied_.press();
}

void AgentsScreenModel::toggleRaw() {
    showRaw_ = !showRaw_;
    Q_EMIT changed();
}

} // namespace quarry
