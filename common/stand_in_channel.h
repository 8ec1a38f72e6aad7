#pragma once

// The hand-over of an installation's fonts to lumload while they are still on their way into
// the store, over a stream socket that lumload gets as a descriptor: first, for each entry of
// the activation list, the path it can be read from until then (empty: it is in the store
// already), each ended by a zero byte; lumload answers with one byte once it has read them all
// (the installation moves none before); then, with the store names in place, one byte per
// entry, '1' for one in place and '0' for one that is not. A channel closed before every
// answer has come says no for the rest.

#include <string>
#include <string_view>
#include <vector>

namespace zandrel {

// lumload's environment names the descriptor of the channel in this variable.
inline constexpr std::string_view kStandInChannelVariable = "ZANDREL_STAND_IN_CHANNEL";

// The installation's side. False when the other side has gone (the socket is written without
// SIGPIPE).
bool sendStandIns(int fd, const std::vector<std::string>& readFrom);
// Waits until lumload has read every stand-in (true) or has gone (false).
bool waitUntilStandInsRead(int fd);
bool sendInPlace(int fd, const std::vector<bool>& inPlace);

// lumload's side: reads the stand-ins; then says it is done with them and waits for the
// answers.
class StandInReader {
public:
    explicit StandInReader(int fd) : fd_(fd) {}

    // count paths; fewer when the channel ends first (the rest are empty).
    std::vector<std::string> standIns(size_t count);
    // Says that the stand-ins have been read; then count answers, false for those the
    // channel ended before.
    std::vector<bool> inPlace(size_t count);

private:
    bool fill();  // more bytes into buffer_; false at the channel's end or on an error

    int fd_;
    std::string buffer_;
    bool ended_ = false;
};

}  // namespace zandrel
