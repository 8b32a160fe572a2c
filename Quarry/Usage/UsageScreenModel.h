#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include "Quarry/Usage/UsageViewModel.h"

namespace quarry {

class MonitorsViewModel;

// What the usage tab shows of the usage model's last report, every text made here: the header,
// the four tiles, the savings card, the per-monitor table, the empty state and the footer. It
// never recomputes a figure of the report. Lives on the main thread.
class UsageScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString timeRange READ timeRange NOTIFY changed)
    // [{value, label}] in picker order.
    Q_PROPERTY(QVariantList rangeOptions READ rangeOptions CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    // [{title, value}], four of them.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(bool showSavings READ showSavings NOTIFY changed)
    Q_PROPERTY(QString savingsSentence READ savingsSentenceText NOTIFY changed)
    Q_PROPERTY(QString savingsAmount READ savingsAmount NOTIFY changed)
    // [{monitorId, name, match, keywords, scanned, strong, strongAccent, estimate, perLead,
    // perLeadKnown, last}] in the report's order.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    Q_PROPERTY(QString footerNote READ footerNote NOTIFY changed)
    // Empty when the range estimates the savings.
    Q_PROPERTY(QString rangeNote READ rangeNote NOTIFY changed)
    // The screen's fixed texts.
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    // `monitors` is the monitors screen's model, whose editor a row opens; absent, rows open
    // nothing.
    UsageScreenModel(UsageViewModel* usage, MonitorsViewModel* monitors = nullptr,
                     QObject* parent = nullptr);

    QString timeRange() const;
    static QVariantList rangeOptions();
    QString subtitle() const;
    QVariantList tiles() const;
    bool showSavings() const;
    QString savingsSentenceText() const;
    QString savingsAmount() const;
    QVariantList rows() const;
    bool isEmpty() const;
    QString footerNote() const;
    QString rangeNote() const;
    static QVariantMap texts();

    Q_INVOKABLE void setTimeRange(const QString& name);
    Q_INVOKABLE void refresh();
    // The tab came on screen.
    Q_INVOKABLE void shown();
    // A row was tapped: the monitor is selected (whether or not it still exists) and its editor
    // opens over this screen when it does. Closing that editor refreshes the report.
    Q_INVOKABLE void openEditor(const QString& monitorId);

Q_SIGNALS:
    void changed();
    void editorRequested(const QString& monitorId);

private:
    const UsageStatsReport& report() const { return usage_->report(); }

    UsageViewModel* usage_;
    QPointer<MonitorsViewModel> monitors_;
};

} // namespace quarry
