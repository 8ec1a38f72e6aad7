#pragma once

#include <httplib.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "catalogue/sources/family_index.h"
#include "catalogue/sources/package_cache.h"

namespace zandrel::catalogue {

// The catalogue of every registered source as pages and lumvane meet it: the index as JSON
// (GET /api/jiazu, /api/jiazu/xiangqing), a family's archive made ready in the background
// with its progress (POST /api/jiazu/zhunbei, GET /api/jiazu/jindu), and the archive itself
// at /xiazai/jiazu/NAME.zip, served as the site's own archives are (size announced, ranges
// honoured). HACKING.md describes the answers.
class FamilyService {
public:
    FamilyService(std::unique_ptr<sources::FamilyIndex> index,
                  std::shared_ptr<sources::PackageCache> cache);
    ~FamilyService();

    void list(const httplib::Request& request, httplib::Response& response);
    void detail(const httplib::Request& request, httplib::Response& response);
    void prepare(const httplib::Request& request, httplib::Response& response);
    void progress(const httplib::Request& request, httplib::Response& response);
    // NAME as in the family's "archive" address; makes the archive first when needed.
    void archive(const httplib::Request& request, httplib::Response& response,
                 const std::string& name);

    sources::FamilyIndex& index() { return *index_; }
    // The family's package is in the per-user cache: installing or previewing it downloads
    // nothing.
    bool isCached(const sources::Family& family);
    const sources::PackageCache& cache() const { return *cache_; }

private:
    struct Job {
        std::mutex lock;
        std::condition_variable changed;
        std::string stage = "wait";
        std::uint64_t done = 0;
        std::uint64_t total = 0;
        bool finished = false;
        std::optional<std::string> path;
        std::optional<sources::SourceError> error;
        std::jthread worker;
    };
    // The job that makes the family's archive: the one under way or done, or a new one.
    std::shared_ptr<Job> jobFor(const sources::Family& family);
    std::optional<sources::Family> familyByArchiveName(const std::string& name);

    std::unique_ptr<sources::FamilyIndex> index_;
    std::shared_ptr<sources::PackageCache> cache_;
    std::mutex jobsLock_;
    std::map<std::string, std::shared_ptr<Job>> jobs_;
};

// The service over every registered source, with the per-user cache in cacheFolder kept
// within limitBytes; root is the site folder, which holds the metadata snapshots.
std::unique_ptr<FamilyService> makeFamilyService(const std::string& root,
                                                 const std::string& cacheFolder,
                                                 std::uint64_t limitBytes);

// The JSON object of one family, as /api/jiazu lists it; cached as isCached says.
std::string familyJson(const sources::Family& family, bool cached);
// ERROR as the answers carry it: {"kind","message","detail"}.
std::string errorJson(const sources::SourceError& error);

}  // namespace zandrel::catalogue
