/*
 * Each sender builds its whole message in memory before writing it, while the reader gathers
 * whatever arrives in buffer_ and takes its items from there. No count is ever sent, so both sides
 * must work from lists of the same length.
 */
#include "common/stand_in_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include "common/files.h"

namespace zandrel {
namespace {

bool sendAll(int fd, std::string_view data) {
    // A stream socket may take only part of the data, so the rest goes out in further rounds.
    while (!data.empty()) {
        const ssize_t sent = files::retryOnInterrupt(
            [&] { return send(fd, data.data(), data.size(), MSG_NOSIGNAL); });
        if (sent <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

}  // namespace

bool sendStandIns(int fd, const std::vector<std::string>& readFrom) {
    std::string message;
    for (const std::string& path : readFrom) {
        message += path;
        // An empty path still gets its terminator and so keeps its place: "a" and "" travel as
        // 'a', 0, 0.
        message += '\0';
    }
    return sendAll(fd, message);
}

bool waitUntilStandInsRead(int fd) {
    char done = 0;
    return files::retryOnInterrupt([&] { return read(fd, &done, 1); }) == 1;
}

bool sendInPlace(int fd, const std::vector<bool>& inPlace) {
    std::string message;
    for (const bool placed : inPlace) {
        message += placed ? '1' : '0';
    }
    return sendAll(fd, message);
}

bool StandInReader::fill() {
    if (ended_) {
        return false;
    }
    char chunk[65536];
    const ssize_t got = files::retryOnInterrupt([&] { return read(fd_, chunk, sizeof chunk); });
    if (got <= 0) {
        ended_ = true;
        return false;
    }
    buffer_.append(chunk, static_cast<size_t>(got));
    return true;
}

std::vector<std::string> StandInReader::standIns(size_t count) {
    std::vector<std::string> paths;
    while (paths.size() < count) {
        const size_t end = buffer_.find('\0');
        if (end != std::string::npos) {
            paths.push_back(buffer_.substr(0, end));
            // Bytes behind the terminator stay buffered for the next path.
            buffer_.erase(0, end + 1);
        } else if (!fill()) {
            break;
        }
    }
    paths.resize(count);
    return paths;
}

std::vector<bool> StandInReader::inPlace(size_t count) {
    // Must go out before the wait below, since the other side holds its answers back until this
    // byte arrives.
    sendAll(fd_, "1");
    while (buffer_.size() < count && fill()) {
    }
    std::vector<bool> answers(count, false);
    // With count 3 and only "10" received, the answers are true, false, false.
    for (size_t i = 0; i < count && i < buffer_.size(); ++i) {
        answers[i] = buffer_[i] == '1';
    }
    return answers;
}

}  // namespace zandrel
