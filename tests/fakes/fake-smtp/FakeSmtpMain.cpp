// The loopback mail server as a program of its own, for scripts that drive the real app
// (tests/e2e): STARTTLS with a certificate of its own authority, the one account
// "mailer" / "s3cret-mail-pass".
//
// Usage: fake-smtp-server <folder>
// Writes "port <n>" and "ca <authority file>" lines to <folder>/server.txt once it listens, each
// message it receives to <folder>/message-<n>.eml as the session ends, and serves until SIGTERM
// or SIGINT.
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fakes/fake-smtp/FakeSmtpServer.h"

namespace {

bool writeFileAtomically(const std::filesystem::path& path, const std::string& text) {
    const auto temporary = path.string() + ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fake-smtp-server <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    // Blocked before the server's thread starts, so that only sigtimedwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    quarry::testing::FakeSmtpServer server({}, folder / "tls");
    if (!writeFileAtomically(folder / "server.txt", "port " + std::to_string(server.port()) +
                                                        "\nca " + server.authorityFile().string() +
                                                        "\n"))
        return 1;
    std::size_t written = 0;
    const timespec tick{0, 100'000'000};
    while (sigtimedwait(&stopSignals, nullptr, &tick) < 0) {
        const auto messages = server.messages();
        for (; written < messages.size(); ++written)
            writeFileAtomically(folder / ("message-" + std::to_string(written + 1) + ".eml"),
                                messages[written]);
    }
    return 0;
}
