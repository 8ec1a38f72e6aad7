#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace zandrel::test {

// How the server answers for one path.
enum class Answer {
    Normal,               // the file, with its size; a byte range gets 206
    NoSize,               // the file in chunks, no size announced
    DropHalfwayOnce,      // first time: the size, half the bytes, then the connection closes
    NotFound,             // 404 with an HTML body
    WholeToRanges,        // 200 and the whole file, whatever range was asked
    Silent,               // nothing at all, until the server goes
    RangeNotSatisfiable,  // 416 naming the complete length given with the answer
    // The first request gets the first body (serveFirst) whole with its type, later ones
    // Normal.
    FirstWholeThenNormal,
    // The first request gets half the first body, then the connection closes; later ones
    // Normal: the file changed on the server meanwhile.
    FirstHalfThenNormal,
    // As FirstHalfThenNormal, but later ones answer a range from the new file whatever
    // If-Range says.
    FirstHalfThenRangesOfTheNew,
};

struct SeenRequest {
    std::string path;
    std::string range;  // the Range header, empty when none
    std::map<std::string, std::string> headers;
};

// A real HTTP server on 127.0.0.1 in the test process, on a port of its own.
class ArchiveServer {
public:
    ArchiveServer();
    ~ArchiveServer();
    ArchiveServer(const ArchiveServer&) = delete;
    ArchiveServer& operator=(const ArchiveServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string origin() const;
    // Serves the bytes at the path; completeLength is what a 416 names.
    void serve(const std::string& path, std::string body, Answer answer = Answer::Normal,
               long long completeLength = 0);
    // What the first request for the path gets with the First* answers.
    void serveFirst(const std::string& path, std::string body, std::string type);
    // The entity tag the server gives a body.
    static std::string etagOf(const std::string& body);
    // The first request for the path waits until release().
    void holdFirst(const std::string& path);
    void release();
    // Called with the path of every request as it arrives, on the server's thread.
    void onRequest(std::function<void(const std::string& path)> hook);
    std::vector<SeenRequest> requests() const;

private:
    struct Route {
        std::string body;
        std::string firstBody;
        std::string firstType;
        Answer answer = Answer::Normal;
        long long completeLength = 0;
        int served = 0;
        bool held = false;
    };

    // Waits, on the server's thread, until release() or the end of the server.
    void waitForRelease(std::unique_lock<std::mutex>& guard);

    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread listener_;
    mutable std::mutex lock_;
    std::condition_variable released_;
    bool releasedAll_ = false;
    std::map<std::string, Route> routes_;
    std::vector<SeenRequest> requests_;
    std::function<void(const std::string&)> requestHook_;
};

}  // namespace zandrel::test
