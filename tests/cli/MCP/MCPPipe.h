#pragma once

#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace quarry::testing {

// A pipe whose write end a thread feeds chunk by chunk, pausing between chunks so that the
// reader sees them in separate reads, then closes (the end of input).
class FeedingPipe {
public:
    explicit FeedingPipe(std::vector<std::string> chunks, bool pause = true) {
        int fds[2];
        if (::pipe(fds) != 0) std::abort();
        read_ = fds[0];
        int out = fds[1];
        writer_ = std::thread([out, chunks = std::move(chunks), pause] {
            for (const auto& chunk : chunks) {
                std::size_t done = 0;
                while (done < chunk.size()) {
                    ssize_t n = ::write(out, chunk.data() + done, chunk.size() - done);
                    if (n <= 0) break;
                    done += static_cast<std::size_t>(n);
                }
                if (pause) ::usleep(300);
            }
            ::close(out);
        });
    }
    ~FeedingPipe() {
        writer_.join();
        ::close(read_);
    }
    int readEnd() const { return read_; }

private:
    int read_ = -1;
    std::thread writer_;
};

// Every byte its own chunk.
inline std::vector<std::string> eachByte(const std::string& text) {
    std::vector<std::string> out;
    for (char c : text) out.emplace_back(1, c);
    return out;
}

} // namespace quarry::testing
