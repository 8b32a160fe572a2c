#pragma once

#include <QtCore/QObject>

namespace quarry {

// The "just copied" flag of a copy button: set by each press and cleared a fixed time after
// that press. Each press has its own reset and none is cancelled, so the first pending reset
// clears the flag. Lives on the main thread.
class CopyFlag : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)

public:
    static constexpr int standardResetMs = 1500;

    explicit CopyFlag(int resetMs = standardResetMs, QObject* parent = nullptr);

    bool copied() const { return copied_; }
    void press();
    // Clears the flag at once, as choosing another item does.
    void clear();

Q_SIGNALS:
    void copiedChanged();

private:
    void set(bool on);

    int resetMs_;
    bool copied_ = false;
};

} // namespace quarry
