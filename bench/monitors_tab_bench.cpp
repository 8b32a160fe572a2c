// The Monitors tab over the large store of the lead benchmarks (50 monitors, 50,000 caught
// posts, 10,000 leads, about 60 MB): how long from a process's start to the first frame of the
// tab, set against a minimal Qt Quick window's first frame measured the same way; how long from
// a store-change notice to the feed showing a new post, set against the 250 ms quiet period plus
// one load of the screen; and the process's resident memory against the store file's size.
//
// Each start is a fresh child process of this program (the tab over the app's own composition
// root, or the minimal window), on the offscreen platform; the child reports its first frame.
//
//   monitors_tab_bench [--runs N]

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuick/QQuickView>

#include "Quarry/App/AppComposition.h"
#include "Quarry/App/WindowedApp.h"
#include "Quarry/Monitors/MonitorFeedListModel.h"
#include "Quarry/Monitors/MonitorsViewModel.h"
#include "Quarry/Platform/FakePasteboard.h"
#include "Quarry/Platform/FakeUrlOpener.h"
#include "Quarry/Settings/GrokHealthController.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Store/CaughtPostUpsert.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "bench/LargeLeadStore.h"

Q_IMPORT_QML_PLUGIN(QuarryPlugin)

namespace {

using namespace quarry;

std::int64_t monotonicNanoseconds() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

double millisecondsSince(std::int64_t start) {
    return static_cast<double>(monotonicNanoseconds() - start) / 1e6;
}

// Kilobytes resident now, from /proc.
long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// The minimal window: one rectangle.
int runBaseline(std::int64_t spawned, int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const auto file = std::filesystem::path(std::getenv("QUARRY_HOME")) / "minimal.qml";
    std::ofstream(file) << "import QtQuick\nRectangle { color: \"black\" }\n";
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    QObject::connect(&view, &QQuickWindow::frameSwapped, &application, [&] {
        std::printf("frame %.3f\n", millisecondsSince(spawned));
        std::fflush(stdout);
        application.quit();
    });
    view.setColor(Qt::black);
    view.resize(1100, 720);
    view.show();
    return QGuiApplication::exec();
}

// The Monitors tab over the app's composition root, then a post written by another store.
int runTab(std::int64_t spawned, int argc, char** argv) {
    QGuiApplication application(argc, argv);
    applyAppLook();
    const double appMs = millisecondsSince(spawned);
    AppComposition composition(std::make_shared<FakePasteboard>(),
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

    if (std::getenv("MONITORS_BENCH_TRACE"))
        QObject::connect(model, &MonitorsViewModel::snapshotChanged, &application, [&] {
            std::fprintf(stderr, "snapshot %.0f\n", millisecondsSince(spawned));
        });
    if (std::getenv("MONITORS_BENCH_TRACE"))
        QObject::connect(
            &composition.grokHealth(), &GrokHealthController::lastRefreshChanged, &application,
            [&] { std::fprintf(stderr, "health %.0f\n", millisecondsSince(spawned)); });
    enum class Phase { firstFrame, waitingForPost, done } phase = Phase::firstFrame;
    std::int64_t written = 0;
    const std::string newId = "1999999999999999999";
    QObject::connect(&view, &QQuickWindow::frameSwapped, &application, [&] {
        if (phase == Phase::firstFrame) {
            phase = Phase::waitingForPost;
            std::printf("frame %.3f\nrss %ld\n", millisecondsSince(spawned), residentKilobytes());
            std::fflush(stdout);
            // Another writer's post, newer than every other, under the first monitor.
            QTimer::singleShot(500, &application, [&] {
                LeadStore other(QuarryPaths::support(), LeadStore::PreRewriteHook{});
                TweetData post = bench::post(0);
                post.postId = newId;
                post.url = "https://x.com/newest/status/" + newId;
                post.handle = "newest";
                post.postedAt = Timestamp::now();
                (void)other.upsertCaughtPosts(
                    "monitor-0", {{post, {"coffee"}, MatchStrength::strong, {}, {}, {}}},
                    Timestamp::now());
                written = monotonicNanoseconds();
            });
            return;
        }
        if (phase != Phase::waitingForPost || written == 0) return;
        const auto& rows = model->feedModel()->items();
        if (rows.empty() || rows.front().id() != newId) return;
        phase = Phase::done;
        std::printf("shown %.3f\n", static_cast<double>(monotonicNanoseconds() - written) / 1e6);
        // One load of the whole screen, as a reload does it.
        const auto start = monotonicNanoseconds();
        model->reload();
        std::printf("load %.3f\nrss2 %ld\n", millisecondsSince(start), residentKilobytes());
        std::fflush(stdout);
        application.quit();
    });
    view.resize(1100, 720);
    view.show();
    QTimer::singleShot(120'000, &application, [&] { application.exit(2); });
    return QGuiApplication::exec();
}

// One child's report, as "key value" lines.
std::map<std::string, double> runChild(const std::string& self, const std::string& mode,
                                       const std::string& root) {
    int out[2];
    if (::pipe(out) != 0) std::exit(1);
    const std::string spawned = std::to_string(monotonicNanoseconds());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::setenv("QUARRY_HOME", root.c_str(), 1);
        ::setenv("HOME", (root + "/home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("QUARRY_REDUCE_MOTION", "1", 1);
        ::unsetenv("QUARRY_UI_DUMP");
        ::execl(self.c_str(), self.c_str(), mode.c_str(), spawned.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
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
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "%s child failed (status %d)\n", mode.c_str(), status);
    return report;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--baseline")
        return runBaseline(std::atoll(argv[2]), 1, argv);
    if (argc == 3 && std::string(argv[1]) == "--tab") return runTab(std::atoll(argv[2]), 1, argv);
    int runs = 5;
    if (argc == 3 && std::string(argv[1]) == "--runs") runs = std::max(1, std::atoi(argv[2]));

    bench::LargeLeadStoreFile data;
    const std::string self = "/proc/self/exe";
    const std::string me = std::filesystem::read_symlink(self).string();
    const double storeMB = static_cast<double>(std::filesystem::file_size(data.file)) / 1e6;

    std::vector<double> baseline, tab, shown, load, rss, rss2;
    for (int i = 0; i < runs; ++i) {
        baseline.push_back(runChild(me, "--baseline", data.root.string())["frame"]);
        auto report = runChild(me, "--tab", data.root.string());
        tab.push_back(report["frame"]);
        std::printf("run %d: application %.0f ms, composition %.0f ms, view loaded %.0f ms, "
                    "first frame %.0f ms\n",
                    i + 1, report["application"], report["composed"], report["loaded"],
                    report["frame"]);
        shown.push_back(report["shown"]);
        load.push_back(report["load"]);
        rss.push_back(report["rss"] / 1000);
        rss2.push_back(report["rss2"] / 1000);
        // Each run starts from the same store, without the post the last one added.
        std::ofstream(data.file, std::ios::binary | std::ios::trunc) << data.bytes;
    }
    const double b = median(baseline), t = median(tab), s = median(shown), l = median(load);
    std::printf("store file: %.1f MB\n", storeMB);
    std::printf("minimal Qt Quick window, start to first frame: %.0f ms (median of %d)\n", b, runs);
    std::printf("Monitors tab, start to first frame: %.0f ms; one screen load %.0f ms\n", t, l);
    std::printf("  aim: at most 1.5 x %.0f + %.0f = %.0f ms -> %s\n", b, l, 1.5 * b + l,
                t <= 1.5 * b + l ? "met" : "missed");
    std::printf("change notice to the new post in the feed: %.0f ms\n", s);
    std::printf("  aim: at most 250 + %.0f = %.0f ms -> %s\n", l, 250 + l,
                s <= 250 + l ? "met" : "missed");
    std::printf("resident memory at the first frame: %.0f MB, after the change %.0f MB\n",
                median(rss), median(rss2));
    std::printf("  aim: at most 2 x %.1f = %.1f MB -> %s\n", storeMB, 2 * storeMB,
                std::max(median(rss), median(rss2)) <= 2 * storeMB ? "met" : "missed");
    return 0;
}
