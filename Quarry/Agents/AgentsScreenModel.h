#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include "Quarry/Agents/AgentTool.h"
#include "Quarry/Agents/MCPConnector.h"
#include "Quarry/Models/CopyFlag.h"
#include "Quarry/Platform/Pasteboard.h"

namespace quarry {

// The set-up text the agents tab shows and copies for an agent: the one-line command for
// Claude Code, the TOML table for Codex, the JSON object for every other agent.
std::string agentSnippet(AgentTool tool);
// The line under the code box; empty for the agents without one.
std::string agentNote(AgentTool tool);

// The agents tab: the chosen agent, the last connect's outcome, the copy flag and the two
// disclosures, with every text the tab shows. Its state lasts as long as the model; nothing is
// stored. Lives on the main thread.
class AgentsScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString tool READ toolName NOTIFY changed)
    // [{value, title}] in tab order.
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    // The agent is connected in one click (the Connect button, else the instruction step).
    Q_PROPERTY(bool oneClick READ oneClick NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(QString stepTitle READ stepTitle NOTIFY changed)
    Q_PROPERTY(QString connectTitle READ connectTitle NOTIFY changed)
    // The caption under the Connect button, and whether it is a warning.
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    Q_PROPERTY(bool captionWarns READ captionWarns NOTIFY changed)
    Q_PROPERTY(QString connectedTitle READ connectedTitle NOTIFY changed)
    Q_PROPERTY(QString connectedDetail READ connectedDetail NOTIFY changed)
    Q_PROPERTY(QString snippet READ snippet NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY changed)
    Q_PROPERTY(QString copyTitle READ copyTitle NOTIFY changed)
    Q_PROPERTY(bool showRaw READ showRaw NOTIFY changed)
    Q_PROPERTY(QString rawToggleTitle READ rawToggleTitle NOTIFY changed)
    Q_PROPERTY(bool showManual READ showManual WRITE setShowManual NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    using Connector = std::function<MCPConnector::Result(AgentTool)>;

    AgentsScreenModel(Connector connector, std::shared_ptr<Pasteboard> pasteboard,
                      int copyResetMs = CopyFlag::standardResetMs, QObject* parent = nullptr);

    AgentTool tool() const { return tool_; }
    QString toolName() const;
    static QVariantList tabs();
    bool oneClick() const;
    bool connected() const;
    // The connect changed a stale entry rather than adding one.
    bool updatedEntry() const;
    QString stepTitle() const;
    QString connectTitle() const;
    QString caption() const;
    bool captionWarns() const;
    QString connectedTitle() const;
    QString connectedDetail() const;
    QString snippet() const;
    QString note() const;
    bool copied() const { return copied_.copied(); }
    QString copyTitle() const;
    bool showRaw() const { return showRaw_; }
    QString rawToggleTitle() const;
    bool showManual() const { return showManual_; }
    void setShowManual(bool open);
    static QVariantMap texts();

    // Any tab, the chosen one too: forgets the connect outcome and the copy flag.
    Q_INVOKABLE void selectTool(const QString& name);
    // Connect and "Write the config again".
    Q_INVOKABLE void connectTool();
    // The tab is shown again: its state is the view's, so it starts as on a first view.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void copySnippet();
    Q_INVOKABLE void toggleRaw();

Q_SIGNALS:
    void changed();

private:
    Connector connector_;
    std::shared_ptr<Pasteboard> pasteboard_;
    CopyFlag copied_;
    AgentTool tool_ = AgentTool::grok;
    std::optional<MCPConnector::Result> connectState_;
    bool showRaw_ = false;
    bool showManual_ = false;
};

} // namespace quarry
