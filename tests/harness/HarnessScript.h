#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QtCore/QString>

class QQuickItem;
class QQuickWindow;
class QSignalSpy;

namespace quarry::testing {

// A small input script for the view harness, one command a line ("#" starts a comment):
//   click NAME              a left click at the centre of the visible item NAME
//   hover NAME              the pointer moves to its centre
//   key KEY                 a key press and release to the focused item (Down, Return, Space, Tab…)
//   wait MS                 lets the event loop run
//   until NAME MS           lets it run until the item NAME is visible, at most MS; fails after
//   set NAME PROPERTY JSON  sets a property, as a caller's binding would
//   read NAME PROPERTY      prints {"name","property","value"}
//   watch NAME SIGNAL       starts counting a signal ("action"), found by its name
//   count NAME SIGNAL       prints {"name","signal","count"}
//   dump FILE               writes the UI dump of the window to FILE
//   grab FILE               writes a PNG picture of the window to FILE, for a person to look at
// Items are found by objectName among the window's items, popups included. Input goes through
// the window as real mouse and key events. What is printed goes to standard output, one JSON
// object a line.
class HarnessScript {
public:
    explicit HarnessScript(QQuickWindow* window);
    ~HarnessScript();

    // Runs every command; false, with the reason on standard error, at the first that fails.
    bool run(const QString& text);

private:
    bool runLine(const QStringList& words);
    QQuickItem* find(const QString& name) const;
    QQuickItem* findOrComplain(const QString& name) const;

    QQuickWindow* window_;
    std::map<std::string, std::unique_ptr<QSignalSpy>> spies_;
};

} // namespace quarry::testing
