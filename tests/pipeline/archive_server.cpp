/*
 * Runs an httplib server on a loopback port and answers GET requests from a table of routes keyed
 * by path. The handler records and counts the request and copies its route under lock_, then
 * unlocks, calls the hook and builds the answer the route asks for. Tests fill the routes through
 * the same lock and should do so before the request comes. Handlers that wait are woken by
 * release() or by the destructor.
 */
#include "tests/pipeline/archive_server.h"

#include <httplib.h>

#include <algorithm>
#include <functional>

namespace zandrel::test {
namespace {

constexpr const char* kArchiveType = "application/octet-stream";
// The most the NoSize answer writes per call: a body of 150000 bytes goes out as 65536, 65536 and
// 18928.
constexpr size_t kChunk = 64 * 1024;

// The whole body with a 200, whatever range was asked.
void answerWhole(httplib::Response& response, const std::string& body, const char* type) {
    // Set by hand, because httplib would pick 206 itself for a request with a Range header.
    response.status = 200;
    response.set_header("Content-Length", std::to_string(body.size()));
    // The provider runs after the handler has returned, so it keeps a copy of the body and not the
    // reference.
    response.set_content_provider(type, [body](size_t, httplib::DataSink& sink) {
        sink.write(body.data(), body.size());
        sink.done();
        return true;
    });
}

// Half the body, then the connection closes.
void answerHalf(httplib::Response& response, const std::string& body) {
    // The full size is announced though half is sent: of 1001 bytes 500 go out, and the client can
    // tell that 501 are missing.
    response.set_header("Content-Length", std::to_string(body.size()));
    response.set_content_provider(kArchiveType, [body](size_t, httplib::DataSink& sink) {
        sink.write(body.data(), body.size() / 2);
        // Returning false makes httplib give up the connection instead of finishing the answer.
        return false;
    });
}

}  // namespace

// The quotes belong to the tag as HTTP writes it. std::hash is sure to repeat itself only within
// one run of the program, so tags must not be kept between runs.
std::string ArchiveServer::etagOf(const std::string& body) {
    return "\"" + std::to_string(std::hash<std::string>{}(body)) + "\"";
}

void ArchiveServer::serveFirst(const std::string& path, std::string body, std::string type) {
    const std::lock_guard guard(lock_);
    Route& route = routes_[path];
    route.firstBody = std::move(body);
    route.firstType = std::move(type);
}

ArchiveServer::ArchiveServer() : server_(std::make_unique<httplib::Server>()) {
    // A fresh connection per request: nothing lingers when the server goes.
    server_->set_keep_alive_max_count(1);
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        std::function<void(const std::string&)> hook;
        std::unique_lock guard(lock_);
        SeenRequest seen{request.path, request.get_header_value("Range"), {}};
        for (const auto& [name, value] : request.headers) {
            seen.headers[name] = value;
        }
        // Recorded before the route is looked up, so a path without a route counts in requests()
        // too, though its 404 leaves before the hook is called.
        requests_.push_back(seen);
        hook = requestHook_;
        const auto found = routes_.find(request.path);
        if (found == routes_.end()) {
            response.status = 404;
            return;
        }
        // The reference survives the wait below, during which lock_ is free: a std::map keeps its
        // elements in place when others are added.
        Route& route = found->second;
        ++route.served;
        if (route.held && route.served == 1) {
            waitForRelease(guard);
        }
        // Copies, so that the answer is built without the lock and a later serve() cannot change
        // it midway.
        const Answer answer = route.answer;
        const std::string body = route.body;
        const std::string firstBody = route.firstBody;
        const std::string firstType = route.firstType;
        const long long completeLength = route.completeLength;
        const bool first = route.served == 1;
        guard.unlock();
        // Called without lock_, which is not recursive, so the hook may itself call requests() or
        // serve().
        if (hook) {
            hook(request.path);
        }
        const std::string ifRange = request.get_header_value("If-Range");
        // Normal answers honour If-Range: a range of another file than named is the whole.
        const auto normal = [&] {
            response.set_header("ETag", etagOf(body));
            if (!ifRange.empty() && ifRange != etagOf(body)) {
                answerWhole(response, body, kArchiveType);
            } else {
                // With no status set, httplib cuts out the requested range and answers 206, or 200
                // when there was none.
                response.set_content(body, kArchiveType);
            }
        };
        switch (answer) {
            case Answer::Normal:
                normal();
                break;
            case Answer::FirstWholeThenNormal:
                if (!first) {
                    normal();
                    break;
                }
                response.set_header("ETag", etagOf(firstBody));
                answerWhole(response, firstBody, firstType.c_str());
                break;
            case Answer::FirstHalfThenNormal:
            case Answer::FirstHalfThenRangesOfTheNew:
                if (first) {
                    response.set_header("ETag", etagOf(firstBody));
                    answerHalf(response, firstBody);
                } else if (answer == Answer::FirstHalfThenNormal) {
                    normal();
                } else {
                    response.set_header("ETag", etagOf(body));
                    response.set_content(body, kArchiveType);
                }
                break;
            case Answer::NoSize:
                // httplib calls the provider again with a growing offset until done(); an empty
                // body ends on the first call.
                response.set_chunked_content_provider(
                    kArchiveType, [body](size_t offset, httplib::DataSink& sink) {
                        const size_t size = std::min(kChunk, body.size() - offset);
                        sink.write(body.data() + offset, size);
                        if (offset + size == body.size()) {
                            sink.done();
                        }
                        return true;
                    });
                break;
            case Answer::DropHalfwayOnce:
                if (!first) {
                    normal();
                    break;
                }
                response.set_header("ETag", etagOf(body));
                answerHalf(response, body);
                break;
            case Answer::NotFound:
                response.status = 404;
                response.set_content("<html><body><h1>404 Not Found</h1></body></html>",
                                     "text/html");
                break;
            case Answer::WholeToRanges:
                response.set_header("ETag", etagOf(body));
                answerWhole(response, body, kArchiveType);
                break;
            case Answer::Silent:
                guard.lock();
                waitForRelease(guard);
                break;
            case Answer::RangeNotSatisfiable:
                response.status = 416;
                response.set_header("ETag", etagOf(body));
                response.set_header("Content-Range", "bytes */" + std::to_string(completeLength));
                break;
        }
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing before the accept loop runs.
    while (!server_->is_running()) {
        std::this_thread::yield();
    }
}

ArchiveServer::~ArchiveServer() {
    {
        // Waiting handlers are freed first; join() would otherwise hang, as the listener ends only
        // after its handlers have.
        const std::lock_guard guard(lock_);
        releasedAll_ = true;
    }
    released_.notify_all();
    server_->stop();
    listener_.join();
}

std::string ArchiveServer::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

// A second call for a path replaces body, answer and length but keeps the count of requests
// served, so the First* answers do not start again.
void ArchiveServer::serve(const std::string& path, std::string body, Answer answer,
                          long long completeLength) {
    const std::lock_guard guard(lock_);
    Route& route = routes_[path];
    route.body = std::move(body);
    route.answer = answer;
    route.completeLength = completeLength;
}

void ArchiveServer::holdFirst(const std::string& path) {
    const std::lock_guard guard(lock_);
    routes_[path].held = true;
}

// Lasting and for all paths: releasedAll_ is not set back, so later holds and Silent answers no
// longer wait.
void ArchiveServer::release() {
    {
        const std::lock_guard guard(lock_);
        releasedAll_ = true;
    }
    released_.notify_all();
}

void ArchiveServer::onRequest(std::function<void(const std::string& path)> hook) {
    const std::lock_guard guard(lock_);
    requestHook_ = std::move(hook);
}

std::vector<SeenRequest> ArchiveServer::requests() const {
    const std::lock_guard guard(lock_);
    return requests_;
}

// The caller must hold lock_; it is free during the wait and held again on return. The predicate
// covers a release() that came before the wait.
void ArchiveServer::waitForRelease(std::unique_lock<std::mutex>& guard) {
    released_.wait(guard, [this] { return releasedAll_; });
}

}  // namespace zandrel::test
