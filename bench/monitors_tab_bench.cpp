// The Monitors tab over the large store of the lead benchmarks (50 monitors, 50,000 caught
// posts, 10,000 leads, about 60 MB): how long from a process's start to the first frame of the
// tab and to the first frame that shows the feed's rows, set against a minimal Qt Quick window's
// first frame measured the same way (and shown beside the same window with one button of the
// app's controls, which the aims do not use); how long from a store-change notice to the feed
// showing a new post, set against the 250 ms quiet period plus one load of the screen; the
// process's resident memory against the store file's size and the minimal window's. Then the window
// at rest: its CPU time and frames over 10 s once shown (offscreen, and under Xvfb when there is
// one); its resident memory after 1,000 changes from another process against that after the first;
// and on a store of 100,000 posts and 10,000 leads, a star clicked in the window: how soon its row
// shows it, and the longest the GUI thread was kept from its events while the write ran.
//
// Each start is a fresh child process of this program (the tab over the app's own composition
// root, or the minimal window), on the offscreen platform; the child reports as "key value"
// lines. The output ends with one line per aim, met or missed.
//
//   monitors_tab_bench [--runs N] [--changes N]
//   monitors_tab_bench --growth QUARRY_HOME [N]   (for bench/app_growth.sh: the first frame with
//                                                 rows and the resident memory over that store,
//                                                 of the Monitors tab and of the lead inbox)
//   monitors_tab_bench --inbox START_NS           (one start of the inbox; INBOX_BENCH_SHOT=F
//                                                 saves its window to F)

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <QtCore/QElapsedTimer>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickView>

#include "Quarry/App/AppComposition.h"
#include "Quarry/App/WindowedApp.h"
#include "Quarry/Inbox/LeadInboxRowsModel.h"
#include "Quarry/Inbox/LeadInboxViewModel.h"
#include "Quarry/Monitors/MonitorFeedListModel.h"
#include "Quarry/Monitors/MonitorsScreenModel.h"
#include "Quarry/Monitors/MonitorsViewModel.h"
#include "Quarry/Platform/FakePasteboard.h"
#include "Quarry/Platform/FakeUrlOpener.h"
#include "Quarry/Settings/GrokHealthController.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Platform/ProcessVariables.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "QuarryEngine/Store/CaughtPostUpsert.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "bench/LargeLeadStore.h"

Q_IMPORT_QML_PLUGIN(QuarryPlugin)

namespace {

using namespace quarry;

// What this program was started with, read once: each child of the bench is a program of its own
// and stands for the app, whose window reads its environment once as it starts.
const QuarryEnvironment& started() {
    static const QuarryEnvironment environment = QuarryEnvironment::fromProcess();
    return environment;
}

std::int64_t monotonicNanoseconds() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

double millisecondsSince(std::int64_t start) {
    return static_cast<double>(monotonicNanoseconds() - start) / 1e6;
}

// Asks the writer process for its next post; a writer gone is said, not passed over.
void askWriter(int fd) {
    if (::write(fd, "w", 1) != 1) std::fprintf(stderr, "the writer process is gone\n");
}

// Kilobytes resident now, from /proc.
long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// CPU seconds this process has used, user and system.
double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The id of the writer's `i`th post: newer than every post of the large store.
std::string writerPostId(int i) {
    return std::to_string(1990000000000000000LL + i);
}

void report(const char* key, double value) {
    std::printf("%s %.3f\n", key, value);
    std::fflush(stdout);
}

// The minimal window: one rectangle; with `controls`, one button of the controls the app's kit
// is built on, in the app's style, over it.
int runBaseline(std::int64_t spawned, int argc, char** argv, bool controls = false) {
    QGuiApplication application(argc, argv);
    const auto file =
        std::filesystem::path(quarry::ProcessVariables::find("QUARRY_HOME")) / "minimal.qml";
    if (controls)
        std::ofstream(file) << "import QtQuick\nimport QtQuick.Controls.Basic\n"
                               "Rectangle { color: \"black\"; Button { text: \"Open\" } }\n";
    else
        std::ofstream(file) << "import QtQuick\nRectangle { color: \"black\" }\n";
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    QObject::connect(&view, &QQuickWindow::frameSwapped, &application, [&] {
        std::printf("frame %.3f\nrss %ld\n", millisecondsSince(spawned), residentKilobytes());
        std::fflush(stdout);
        application.quit();
    });
    view.setColor(Qt::black);
    view.resize(1100, 720);
    view.show();
    return QGuiApplication::exec();
}

// The Monitors tab over the app's composition root, then a post written by another process;
// with `rowsOnly`, only until the first frame with rows and the resident memory 3 s after it.
int runTab(const std::string& self, std::int64_t spawned, int argc, char** argv,
           bool rowsOnly = false) {
    QGuiApplication application(argc, argv);
    applyAppLook(started());
    const double appMs = millisecondsSince(spawned);
    AppComposition composition(started(), std::make_shared<FakePasteboard>(),
                               std::make_shared<FakeUrlOpener>());
    const double composedMs = millisecondsSince(spawned);
    const auto screens = composition.windowProperties().value("screens").toMap();
    auto* model = qobject_cast<MonitorsViewModel*>(screens.value("monitors").value<QObject*>());
    QQuickView view;
    addAppImportPath(*view.engine());
    view.setInitialProperties({{"sidebar", screens.value("sidebar")},
                               {"screen", screens.value("monitorsScreen")},
                               {"reply", screens.value("reply")}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Quarry/Monitors/MonitorsView.qml")));
    if (view.status() != QQuickView::Ready) return 1;
    std::printf("application %.3f\ncomposed %.3f\nloaded %.3f\n", appMs, composedMs,
                millisecondsSince(spawned));

    if (quarry::ProcessVariables::find("MONITORS_BENCH_TRACE"))
        QObject::connect(model, &MonitorsViewModel::snapshotChanged, &application, [&] {
            std::fprintf(stderr, "snapshot %.0f\n", millisecondsSince(spawned));
        });
    if (quarry::ProcessVariables::find("MONITORS_BENCH_TRACE"))
        QObject::connect(
            &composition.grokHealth(), &GrokHealthController::lastRefreshChanged, &application,
            [&] { std::fprintf(stderr, "health %.0f\n", millisecondsSince(spawned)); });
    enum class Phase { firstFrame, waitingForRows, waitingForPost, done } phase = Phase::firstFrame;
    auto* feed = model->feedModel();
    // The row at the top of the feed has its post, not a placeholder.
    const auto topRowShows = [feed](const std::string& id) {
        return feed->count() > 0 && feed->idAt(0) == id && feed->cachedItem(id);
    };
    std::int64_t written = 0, loadStart = 0;
    const std::string newId = writerPostId(0);
    int toWriter[2], fromWriter[2];
    if (::pipe(toWriter) != 0 || ::pipe(fromWriter) != 0) return 1;
    const pid_t writer = rowsOnly ? -1 : ::fork();
    if (writer == 0) {
        ::dup2(toWriter[0], 0);
        ::dup2(fromWriter[1], 1);
        for (const int fd : {toWriter[0], toWriter[1], fromWriter[0], fromWriter[1]}) ::close(fd);
        ::execl(self.c_str(), self.c_str(), "--writer", "1", nullptr);
        ::_exit(127);
    }
    ::close(toWriter[0]);
    ::close(fromWriter[1]);
    // The writer says when its write ended, on the same clock.
    QSocketNotifier fromWriterReady(fromWriter[0], QSocketNotifier::Read);
    QObject::connect(&fromWriterReady, &QSocketNotifier::activated, &application, [&] {
        char line[64] = {};
        const ssize_t n = ::read(fromWriter[0], line, sizeof line - 1);
        if (n <= 0) return fromWriterReady.setEnabled(false);
        if (std::strncmp(line, "written ", 8) == 0) written = std::atoll(line + 8);
    });
    QObject::connect(&view, &QQuickWindow::frameSwapped, &application, [&] {
        if (phase == Phase::firstFrame) {
            phase = Phase::waitingForRows;
            std::printf("frame %.3f\n", millisecondsSince(spawned));
            std::fflush(stdout);
        }
        if (phase == Phase::waitingForRows) {
            // The first frame that shows the feed's rows, the loading state gone.
            if (!model->hasLoaded() || !topRowShows(feed->idAt(0))) return;
            phase = Phase::waitingForPost;
            std::printf("rowsFrame %.3f\nrss %ld\n", millisecondsSince(spawned),
                        residentKilobytes());
            std::fflush(stdout);
            if (rowsOnly) {
                // What the window's other start-up reads (settled runs, counts) add by then.
                QTimer::singleShot(3000, &application, [&] {
                    std::printf("rssSettled %ld\n", residentKilobytes());
                    std::fflush(stdout);
                    application.quit();
                });
                return;
            }
            // Another process's post, newer than every other, under the first monitor.
            QTimer::singleShot(500, &application, [&] { askWriter(toWriter[1]); });
            return;
        }
        if (phase != Phase::waitingForPost || written == 0) return;
        if (!topRowShows(newId)) return;
        phase = Phase::done;
        std::printf("shown %.3f\n", static_cast<double>(monotonicNanoseconds() - written) / 1e6);
        // One load of the whole screen, as a reload does it: on a worker, until it is shown.
        QTimer::singleShot(0, &application, [&] {
            loadStart = monotonicNanoseconds();
            model->reload();
        });
    });
    QObject::connect(model, &MonitorsViewModel::snapshotChanged, &application, [&] {
        if (loadStart == 0) return;
        std::printf("load %.3f\nrss2 %ld\n", millisecondsSince(loadStart), residentKilobytes());
        std::fflush(stdout);
        application.quit();
    });
    view.resize(1100, 720);
    view.show();
    QTimer::singleShot(120'000, &application, [&] { application.exit(2); });
    const int status = QGuiApplication::exec();
    ::close(toWriter[1]);
    ::close(fromWriter[0]);
    int writerStatus = 0;
    if (writer > 0) ::waitpid(writer, &writerStatus, 0);
    return status;
}

// The lead inbox over the app's composition root, opened as the window starts: the first frame
// that shows its rows, and the resident memory then and 3 s later (when the detail pane of the
// lead it selects has been read). With INBOX_BENCH_SHOT set, that window is saved there as a
// PNG at the end.
int runInbox(std::int64_t spawned, int argc, char** argv) {
    QGuiApplication application(argc, argv);
    applyAppLook(started());
    AppComposition composition(started(), std::make_shared<FakePasteboard>(),
                               std::make_shared<FakeUrlOpener>());
    const auto screens = composition.windowProperties().value("screens").toMap();
    auto* inbox = qobject_cast<LeadInboxViewModel*>(screens.value("inbox").value<QObject*>());
    if (!inbox) return 1;
    QQuickView view;
    addAppImportPath(*view.engine());
    view.setInitialProperties(
        {{"model", screens.value("inbox")}, {"reply", screens.value("reply")}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Quarry/Inbox/LeadInboxView.qml")));
    if (view.status() != QQuickView::Ready) return 1;
    inbox->shown();
    const auto* rows = inbox->rows();
    bool reported = false;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &application, [&] {
        if (reported || inbox->isFirstLoading() || rows->count() == 0 ||
            !rows->cached(rows->ids().front()))
            return;
        reported = true;
        std::printf("inboxRowsFrame %.3f\ninboxRss %ld\n", millisecondsSince(spawned),
                    residentKilobytes());
        std::fflush(stdout);
        QTimer::singleShot(3000, &application, [&] {
            std::printf("inboxRssSettled %ld\ninboxRows %d\n", residentKilobytes(), rows->count());
            std::fflush(stdout);
            if (const char* shot = quarry::ProcessVariables::find("INBOX_BENCH_SHOT"))
                view.grabWindow().save(QString::fromLocal8Bit(shot));
            application.quit();
        });
    });
    view.resize(1100, 720);
    view.show();
    QTimer::singleShot(120'000, &application, [&] { application.exit(2); });
    return QGuiApplication::exec();
}

// The Monitors tab over the app's composition root beside the brand mark's pulse, as the rail
// shows it, in a window of its own.
struct TabWindow {
    AppComposition composition{started(), std::make_shared<FakePasteboard>(),
                               std::make_shared<FakeUrlOpener>()};
    QVariantMap screens = composition.windowProperties().value("screens").toMap();
    MonitorsViewModel* model =
        qobject_cast<MonitorsViewModel*>(screens.value("monitors").value<QObject*>());
    QQuickView view;

    bool load() {
        const auto file =
            std::filesystem::path(quarry::ProcessVariables::find("QUARRY_HOME")) / "tab.qml";
        std::ofstream(file) << "import QtQuick\nimport Quarry\nItem {\n    id: root\n"
                               "    required property var sidebar\n"
                               "    required property var screen\n    property var reply\n"
                               "    MonitorsView { anchors.fill: parent; sidebar: root.sidebar;"
                               " screen: root.screen; reply: root.reply }\n"
                               "    QYBrandMark { x: 16; y: 6; ring: \"pulse\"; height: 22 }\n}\n";
        addAppImportPath(*view.engine());
        view.setInitialProperties({{"sidebar", screens.value("sidebar")},
                                   {"screen", screens.value("monitorsScreen")},
                                   {"reply", screens.value("reply")}});
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
        if (view.status() != QQuickView::Ready) return false;
        QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &composition,
                         [this](Qt::ApplicationState state) {
                             composition.setWindowActive(state == Qt::ApplicationActive);
                         });
        view.resize(1100, 720);
        view.show();
        view.requestActivate();
        return true;
    }
};

// The item named `name` in the window's scene, if it is there.
QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    for (auto* child : item->childItems())
        if (auto* found = findItem(child, name)) return found;
    return nullptr;
}

// The window shown and left alone: when its last frame was drawn (its animations stop 10 s
// after what they show last changed), then the CPU time and the frames of the 10 s after a
// whole second without one.
int runIdle() {
    int argc = 1;
    char name[] = "monitors_tab_bench";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    applyAppLook(started());
    TabWindow tab;
    if (!tab.load()) return 1;
    int frames = 0;
    QElapsedTimer since;
    since.start();
    qint64 lastFrame = 0;
    QObject::connect(&tab.view, &QQuickWindow::frameSwapped, &application, [&] {
        ++frames;
        lastFrame = since.elapsed();
        if (quarry::ProcessVariables::find("MONITORS_BENCH_TRACE"))
            std::fprintf(stderr, "frame at %lld ms\n", static_cast<long long>(lastFrame));
    });
    // At rest once a whole second has passed without a frame.
    QTimer rest;
    rest.setInterval(100);
    double cpu = 0;
    std::int64_t from = 0;
    QObject::connect(&rest, &QTimer::timeout, &application, [&] {
        if (lastFrame == 0 || since.elapsed() - lastFrame < 1000) return;
        rest.stop();
        report("restAfterMs", static_cast<double>(lastFrame));
        frames = 0;
        cpu = cpuSeconds();
        from = monotonicNanoseconds();
        QTimer::singleShot(10'000, &application, [&] {
            const double wall = static_cast<double>(monotonicNanoseconds() - from) / 1e9;
            report("idleCpu", 100 * (cpuSeconds() - cpu) / wall);
            report("idleFrames", frames);
            report("active", tab.view.isActive() ? 1 : 0);
            application.quit();
        });
    });
    rest.start();
    QTimer::singleShot(60'000, &application, [&] { application.exit(2); });
    return QGuiApplication::exec();
}

// Another process's writes, one at a time: each new post once a byte arrives on standard input;
// ends at the end of the input, or when none comes for a minute.
int runWriter(int changes, const QuarryEnvironment& environment) {
    LeadStore other(QuarryPaths::support(environment), LeadStore::PreRewriteHook{});
    for (int i = 0; i < changes; ++i) {
        pollfd wait{0, POLLIN, 0};
        char go = 0;
        if (::poll(&wait, 1, 60'000) <= 0 || ::read(0, &go, 1) != 1) return 1;
        TweetData post = bench::post(0);
        post.postId = writerPostId(i);
        post.url = "https://x.com/writer/status/" + post.postId;
        post.handle = "writer";
        post.postedAt = Timestamp::now().addingSeconds(3600 + i);
        (void)other.upsertCaughtPosts(
            "monitor-0", {{post, {"coffee"}, MatchStrength::strong, {}, {}, {}}}, Timestamp::now());
        std::printf("written %lld\n", static_cast<long long>(monotonicNanoseconds()));
        std::fflush(stdout);
    }
    return 0;
}

// Resident memory after the first change from another process and after the last: the writer
// makes the next change once the feed shows the last one.
int runChurn(const std::string& self, int changes) {
    int argc = 1;
    char name[] = "monitors_tab_bench";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    applyAppLook(started());
    TabWindow tab;
    if (!tab.load()) return 1;
    int toWriter[2];
    if (::pipe(toWriter) != 0) return 1;
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::dup2(toWriter[0], 0);
        ::close(toWriter[0]);
        ::close(toWriter[1]);
        const std::string count = std::to_string(changes);
        ::execl(self.c_str(), self.c_str(), "--writer", count.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(toWriter[0]);
    ::signal(SIGPIPE, SIG_IGN);
    int shown = 0;
    long first = 0;
    const auto next = [&] { askWriter(toWriter[1]); };
    QObject::connect(tab.model, &MonitorsViewModel::snapshotChanged, &application, [&] {
        const auto* feed = tab.model->feedModel();
        if (feed->count() == 0 || feed->idAt(0) != writerPostId(shown)) return;
        if (++shown == 1) first = residentKilobytes();
        if (shown < changes) return next();
        report("rssFirstChange", static_cast<double>(first));
        report("rssLastChange", static_cast<double>(residentKilobytes()));
        report("changes", shown);
        application.quit();
    });
    QTimer::singleShot(2000, &application, next);
    QTimer::singleShot(1'800'000, &application, [&] { application.exit(2); });
    const int status = QGuiApplication::exec();
    ::close(toWriter[1]);
    int writerStatus = 0;
    ::waitpid(writer, &writerStatus, 0);
    return status;
}

// A star clicked in the window over a large store: how soon the next frame shows it in its row,
// and the longest gap between two turns of the GUI thread's event loop while the write runs.
int runStar() {
    int argc = 1;
    char name[] = "monitors_tab_bench";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    applyAppLook(started());
    TabWindow tab;
    if (!tab.load()) return 1;
    auto* feed = tab.model->feedModel();
    std::string id;
    std::int64_t clicked = 0, lastBeat = 0, longest = 0;
    bool marked = false, shownReported = false;
    QTimer beat;
    beat.setInterval(2);
    QObject::connect(&beat, &QTimer::timeout, &application, [&] {
        const auto now = monotonicNanoseconds();
        longest = std::max(longest, now - lastBeat);
        lastBeat = now;
        if (!shownReported || tab.model->feedModel()->pendingWrites() > 0) return;
        report("writeMs", static_cast<double>(now - clicked) / 1e6);
        report("longestGapMs", static_cast<double>(longest) / 1e6);
        report("starred", tab.model->feedItem(id) && tab.model->feedItem(id)->caughtPost.starred);
        application.quit();
    });
    QObject::connect(feed, &QAbstractItemModel::dataChanged, &application, [&] {
        if (clicked && tab.model->feedItem(id) && tab.model->feedItem(id)->caughtPost.starred)
            marked = true;
    });
    QObject::connect(&tab.view, &QQuickWindow::frameSwapped, &application, [&] {
        if (!marked || shownReported) return;
        shownReported = true;
        report("shownMs", static_cast<double>(monotonicNanoseconds() - clicked) / 1e6);
    });
    QTimer::singleShot(3000, &application, [&] {
        for (const auto& shownId : feed->ids())
            if (const auto* item = feed->cachedItem(shownId); item && !item->caughtPost.starred) {
                id = shownId;
                break;
            }
        auto* star =
            findItem(tab.view.rootObject(), QString::fromStdString("monitors.row." + id + ".star"));
        if (!star) return application.exit(3);
        const QPointF at = star->mapToScene(QPointF(star->width() / 2, star->height() / 2));
        lastBeat = monotonicNanoseconds();
        longest = 0;
        beat.start();
        clicked = monotonicNanoseconds();
        for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, tab.view.mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QGuiApplication::sendEvent(&tab.view, &event);
        }
    });
    QTimer::singleShot(120'000, &application, [&] { application.exit(2); });
    return QGuiApplication::exec();
}

// Waits up to `seconds` for the child to end, then kills it; its exit status.
int reap(pid_t pid, int seconds) {
    int status = 0;
    for (int waited = 0; waited < seconds * 20; ++waited) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        ::usleep(50'000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return status;
}

// One child's report, as "key value" lines: this program again with `arguments`, over the store
// at `root`, on the offscreen platform with motion reduced unless `environment` says otherwise
// (an empty value removes the variable). The child is handed its whole environment.
std::map<std::string, double> runChild(const std::string& self,
                                       const std::vector<std::string>& arguments,
                                       const std::string& root,
                                       const std::map<std::string, std::string>& environment = {},
                                       int deadlineSeconds = 300) {
    auto variables = quarry::Subprocess::currentEnvironment();
    variables["QUARRY_HOME"] = root;
    variables["HOME"] = root + "/home";
    variables["XDG_CONFIG_HOME"] = root + "/config";
    variables["XDG_RUNTIME_DIR"] = root;
    variables["QT_QPA_PLATFORM"] = "offscreen";
    variables["QUARRY_REDUCE_MOTION"] = "1";
    variables.erase("QUARRY_UI_DUMP");
    for (const auto& [key, value] : environment) {
        if (value.empty())
            variables.erase(key);
        else
            variables[key] = value;
    }
    const std::string spawned = std::to_string(monotonicNanoseconds());
    quarry::Subprocess::Options options;
    options.executable = self;
    options.arguments = {arguments.front(), spawned};
    options.arguments.insert(options.arguments.end(), arguments.begin() + 1, arguments.end());
    options.environment = std::move(variables);
    options.inheritStandardError = true;
    auto started = quarry::Subprocess::spawn(options);
    if (!started.ok()) std::exit(1);
    auto& child = started.value();
    std::string text;
    char buffer[4096];
    const auto deadline = monotonicNanoseconds() + std::int64_t(deadlineSeconds) * 1'000'000'000;
    while (true) {
        const auto left = (deadline - monotonicNanoseconds()) / 1'000'000;
        pollfd ready{child.standardOutput(), POLLIN, 0};
        if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t n = ::read(child.standardOutput(), buffer, sizeof buffer);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    auto exit = child.wait(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    if (!exit) {
        child.signalGroup(SIGKILL);
        exit = child.wait(std::chrono::steady_clock::now() + quarry::Subprocess::reapLimit);
    }
    std::map<std::string, double> report;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const auto line = text.substr(at, end - at);
        if (const auto space = line.find(' '); space != std::string::npos)
            report[line.substr(0, space)] = std::atof(line.c_str() + space + 1);
        at = end + 1;
    }
    if (!exit || exit->exitCode != 0)
        std::fprintf(stderr, "%s child failed (exit %d, signal %d)\n", arguments.front().c_str(),
                     exit && exit->exitCode ? *exit->exitCode : -1,
                     exit && exit->signal ? *exit->signal : 0);
    return report;
}

// An X server of our own for the idle figure under X, if Xvfb is installed: its display name,
// empty without one. Stopped and reaped by `stop`.
struct XServer {
    pid_t pid = -1;
    std::string display;

    XServer() {
        const int number = 90 + ::getpid() % 100;
        const std::string name = ":" + std::to_string(number);
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1280x800x24", "-nolisten",
                     "tcp", nullptr);
            ::_exit(127);
        }
        for (int i = 0; i < 100 && pid > 0; ++i) {
            if (std::filesystem::exists(socket)) {
                display = name;
                return;
            }
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            ::usleep(100'000);
        }
    }
    ~XServer() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        (void)reap(pid, 5);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

const char* verdict(bool met) {
    return met ? "met" : "missed";
}

} // namespace

// The Monitors tab and the lead inbox over the store at `root` (made by large_store_file),
// `runs` fresh starts of each: the medians of the first frame with rows and of the resident
// memory then and 3 s later, as "key value" lines for bench/app_growth.sh.
int runGrowth(const std::string& self, const std::string& root, int runs) {
    std::vector<double> rows, rss, settled, inboxRows, inboxRss, inboxSettled;
    for (int i = 0; i < std::max(1, runs); ++i) {
        auto child = runChild(self, {"--rows"}, root, {}, 600);
        if (!child.contains("rowsFrame") || !child.contains("rssSettled")) return 1;
        rows.push_back(child["rowsFrame"]);
        rss.push_back(child["rss"] / 1000);
        settled.push_back(child["rssSettled"] / 1000);
        auto inbox = runChild(self, {"--inbox"}, root, {}, 600);
        if (!inbox.contains("inboxRowsFrame") || !inbox.contains("inboxRssSettled")) return 1;
        inboxRows.push_back(inbox["inboxRowsFrame"]);
        inboxRss.push_back(inbox["inboxRss"] / 1000);
        inboxSettled.push_back(inbox["inboxRssSettled"] / 1000);
    }
    report("rowsFrame", median(rows));
    report("rssMB", median(rss));
    report("rssSettledMB", median(settled));
    report("inboxRowsFrame", median(inboxRows));
    report("inboxRssMB", median(inboxRss));
    report("inboxRssSettledMB", median(inboxSettled));
    return 0;
}

int main(int argc, char** argv) {
    const std::string mode = argc >= 2 ? argv[1] : "";
    // The children that stand for the app's window set up its process as the app does.
    if (mode != "--baseline" && mode != "--controls-baseline" && mode != "--writer")
        limitHeapArenas();
    const std::string me = std::filesystem::read_symlink("/proc/self/exe").string();
    if (mode == "--baseline" && argc >= 3) return runBaseline(std::atoll(argv[2]), 1, argv);
    if (mode == "--controls-baseline" && argc >= 3)
        return runBaseline(std::atoll(argv[2]), 1, argv, true);
    if (mode == "--tab" && argc >= 3) return runTab(me, std::atoll(argv[2]), 1, argv);
    if (mode == "--rows" && argc >= 3) return runTab(me, std::atoll(argv[2]), 1, argv, true);
    if (mode == "--inbox" && argc >= 3) return runInbox(std::atoll(argv[2]), 1, argv);
    if (mode == "--growth" && argc >= 3)
        return runGrowth(me, argv[2], argc >= 4 ? std::atoi(argv[3]) : 5);
    if (mode == "--idle") return runIdle();
    if (mode == "--star") return runStar();
    if (mode == "--churn" && argc >= 4) return runChurn(me, std::atoi(argv[3]));
    // The writer is handed the environment its parent started it with (QUARRY_HOME its store's).
    if (mode == "--writer" && argc >= 3) return runWriter(std::atoi(argv[2]), started());
    int runs = 5;
    int changes = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--changes") changes = std::max(2, std::atoi(argv[i + 1]));
    }

    bench::LargeLeadStoreFile data;
    const double storeMB = static_cast<double>(std::filesystem::file_size(data.file)) / 1e6;

    std::vector<double> baseline, controlsBaseline, baselineRss, tab, rowsTab, shown, load, rss,
        rss2;
    for (int i = 0; i < runs; ++i) {
        auto bare = runChild(me, {"--baseline"}, data.root.string());
        baseline.push_back(bare["frame"]);
        baselineRss.push_back(bare["rss"] / 1000);
        controlsBaseline.push_back(
            runChild(me, {"--controls-baseline"}, data.root.string())["frame"]);
        auto report = runChild(me, {"--tab"}, data.root.string());
        tab.push_back(report["frame"]);
        rowsTab.push_back(report["rowsFrame"]);
        std::printf("run %d: application %.0f ms, composition %.0f ms, view loaded %.0f ms, "
                    "first frame %.0f ms, first frame with rows %.0f ms\n",
                    i + 1, report["application"], report["composed"], report["loaded"],
                    report["frame"], report["rowsFrame"]);
        shown.push_back(report["shown"]);
        load.push_back(report["load"]);
        rss.push_back(report["rss"] / 1000);
        rss2.push_back(report["rss2"] / 1000);
        // Each run starts from the same store, without the post the last one added.
        std::ofstream(data.file, std::ios::binary | std::ios::trunc) << data.bytes;
    }
    const double b = median(baseline), t = median(tab), s = median(shown), l = median(load);
    const double r = median(rowsTab);
    const double bareRss = median(baselineRss);
    std::printf("store file: %.1f MB\n", storeMB);
    std::printf("minimal Qt Quick window, start to first frame: %.0f ms (median of %d), "
                "resident %.0f MB\n",
                b, runs, bareRss);
    // Not an aim: what the controls alone cost over the minimal window, before any screen.
    std::printf("minimal window with one button of the app's controls, start to first frame: "
                "%.0f ms\n",
                median(controlsBaseline));
    std::printf("Monitors tab, start to first frame: %.0f ms, to the first frame with rows: "
                "%.0f ms; one screen load %.0f ms\n",
                t, r, l);
    std::printf("change notice to the new post in the feed: %.0f ms\n", s);
    std::printf("resident memory at the first frame with rows: %.0f MB, after the change %.0f MB\n",
                median(rss), median(rss2));

    // At rest, with motion as the user has it.
    const std::map<std::string, std::string> motion{{"QUARRY_REDUCE_MOTION", ""}};
    auto idle = runChild(me, {"--idle"}, data.root.string(), motion, 120);
    std::printf("at rest offscreen (last frame %.1f s after the window was shown), 10 s: %.2f %% "
                "of a core, %.0f frames (window active: %s)\n",
                idle["restAfterMs"] / 1000, idle["idleCpu"], idle["idleFrames"],
                idle["active"] > 0 ? "yes" : "no");
    std::map<std::string, double> idleX;
    {
        XServer x;
        if (!x.display.empty()) {
            auto env = motion;
            env["QT_QPA_PLATFORM"] = "xcb";
            env["DISPLAY"] = x.display;
            idleX = runChild(me, {"--idle"}, data.root.string(), env, 120);
            std::printf("at rest under Xvfb (last frame %.1f s after the window was shown), 10 s: "
                        "%.2f %% of a core, %.0f frames (window active: %s)\n",
                        idleX["restAfterMs"] / 1000, idleX["idleCpu"], idleX["idleFrames"],
                        idleX["active"] > 0 ? "yes" : "no");
        } else {
            std::printf("at rest under Xvfb: no Xvfb to run\n");
        }
    }

    // Memory over many changes, on a small store so that a change costs milliseconds.
    bench::LargeLeadStoreFile small(2000, 5);
    auto churn = runChild(me, {"--churn", std::to_string(changes)}, small.root.string(), {}, 3600);
    std::printf("resident memory after the first change from another process: %.0f MB, after "
                "%.0f changes: %.0f MB\n",
                churn["rssFirstChange"] / 1000, churn["changes"], churn["rssLastChange"] / 1000);

    // A star on a store of 100,000 posts and 10,000 leads.
    bench::LargeLeadStoreFile big(100000, 10);
    std::printf("large store file: %.1f MB\n",
                static_cast<double>(std::filesystem::file_size(big.file)) / 1e6);
    auto star = runChild(me, {"--star"}, big.root.string(), {}, 600);
    std::printf("star clicked in the window: shown in its row after %.1f ms; the write took "
                "%.0f ms; the GUI thread's longest gap meanwhile %.1f ms (stored: %s)\n",
                star["shownMs"], star["writeMs"], star["longestGapMs"],
                star["starred"] > 0 ? "yes" : "no");

    const bool churned = churn["changes"] >= changes && churn["rssFirstChange"] > 0;
    const bool starred = star["starred"] > 0 && star.count("shownMs");
    std::printf("\naims:\n");
    std::printf("start to the first frame <= 1.5 x %.0f + %.0f = %.0f ms: %s\n", b, l, 1.5 * b + l,
                verdict(t <= 1.5 * b + l));
    std::printf("start to the first frame with rows <= 1.5 x %.0f + %.0f = %.0f ms: %s\n", b, l,
                1.5 * b + l, verdict(r > 0 && r <= 1.5 * b + l));
    std::printf("change notice to the new post <= 250 + %.0f = %.0f ms: %s\n", l, 250 + l,
                verdict(s > 0 && s <= 250 + l));
    std::printf("resident memory <= 2 x %.1f + %.0f = %.0f MB: %s\n", storeMB, bareRss,
                2 * storeMB + bareRss,
                verdict(std::max(median(rss), median(rss2)) <= 2 * storeMB + bareRss));
    std::printf("idle CPU offscreen <= 2 %% of a core, no frame drawn: %s\n",
                verdict(idle.count("idleCpu") && idle["idleCpu"] <= 2 && idle["idleFrames"] == 0));
    std::printf(
        "idle CPU under Xvfb <= 2 %% of a core, no frame drawn: %s\n",
        verdict(idleX.count("idleCpu") && idleX["idleCpu"] <= 2 && idleX["idleFrames"] == 0));
    std::printf("animations at rest within 12 s of the window shown (offscreen / Xvfb): %s\n",
                verdict(idle.count("restAfterMs") && idle["restAfterMs"] <= 12'000 &&
                        idleX.count("restAfterMs") && idleX["restAfterMs"] <= 12'000));
    std::printf("resident memory after %d changes <= 1.1 x after the first: %s\n", changes,
                verdict(churned && churn["rssLastChange"] <= 1.1 * churn["rssFirstChange"]));
    std::printf("a star shown in its row within 100 ms of the click: %s\n",
                verdict(starred && star["shownMs"] <= 100));
    std::printf("the GUI thread never blocked > 50 ms while the star's write ran: %s\n",
                verdict(starred && star["longestGapMs"] <= 50));
    return 0;
}
