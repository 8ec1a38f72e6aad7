/*
 * Builds the catalogue's JSON answers by hand from the family index, and makes a family's archive
 * on a worker thread of its own. For an archive, jobFor returns the running or finished job for
 * the family's id and version, or starts a new one. The worker writes its stage, counts and result
 * into the job under the job's lock; progress reads them there, and archive waits there for the
 * end before sending the file. jobsLock_ guards the map of jobs and is taken before a job's own
 * lock, never after it.
 */
#include "catalogue/family_service.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "catalogue/file_response.h"
#include "catalogue/json_text.h"
#include "catalogue/sources/family_archive.h"
#include "catalogue/sources/registered_sources.h"

namespace zandrel::catalogue {
namespace {

constexpr char kJson[] = "application/json; charset=utf-8";
constexpr std::size_t kMostPerPage = 500;
// How long a progress request that names what the page last saw waits for a change: long
// enough to spare a page most of its requests, short enough that a page gone is soon let go.
constexpr auto kProgressWait = std::chrono::seconds(1);

void appendList(std::string& json, const std::vector<std::string>& values) {
    json += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        json += i == 0 ? "" : ",";
        appendJsonString(json, values[i]);
    }
    json += ']';
}

// The comma comes first, so the object must already hold a member; callers write that one by hand.
// The name goes in unescaped and has to be a plain literal, while the value goes through
// appendJsonString.
void appendField(std::string& json, std::string_view name, std::string_view value) {
    json += ",\"";
    json += name;
    json += "\":";
    appendJsonString(json, value);
}

void appendNumber(std::string& json, std::string_view name, std::uint64_t value) {
    json += ",\"";
    json += name;
    json += "\":" + std::to_string(value);
}

void answer(httplib::Response& response, int status, const std::string& json) {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(json, kJson);
}

// An absent or empty parameter gives the fallback, but text without leading digits gives 0: with a
// fallback of 100, "12x" is 12 and "abc" is 0.
std::size_t number(const httplib::Request& request, const char* name, std::size_t fallback) {
    const std::string text = request.get_param_value(name);
    return text.empty() ? fallback
                        : static_cast<std::size_t>(std::strtoull(text.c_str(), nullptr, 10));
}

}  // namespace

std::string errorJson(const sources::SourceError& error) {
    // The names are picked by the enumerator's number, so they must stand in the order of
    // SourceError::Kind; a kind added there needs its name here at the same place.
    static constexpr std::string_view kKinds[] = {"unavailable", "unreachable", "integrity",
                                                  "nofonts",     "unsafelink",  "diskfull",
                                                  "stopped",     "invalid"};
    std::string json = "{\"kind\":";
    appendJsonString(json, kKinds[static_cast<int>(error.kind)]);
    appendField(json, "message", error.message);
    appendField(json, "detail", error.detail);
    json += '}';
    return json;
}

std::string familyJson(const sources::Family& family, bool cached) {
    std::string json = "{\"id\":";
    appendJsonString(json, family.id);
    appendField(json, "source", family.source);
    appendField(json, "chineseName", family.chineseName);
    appendField(json, "englishName", family.englishName);
    appendField(json, "category", sources::categoryName(family.category));
    json += ",\"languages\":";
    appendList(json, family.languages);
    json += ",\"scripts\":";
    appendList(json, family.scripts);
    json += ",\"styles\":";
    appendList(json, family.styles);
    appendField(json, "version", family.version);
    appendField(json, "licence", family.licence);
    appendNumber(json, "downloadBytes", family.downloadBytes);
    appendNumber(json, "installedBytes", family.installedBytes);
    json += std::string(",\"large\":") +
            (family.downloadBytes >= sources::kLargePackageBytes ? "true" : "false");
    json += std::string(",\"cached\":") + (cached ? "true" : "false");
    appendField(json, "package", family.package);
    appendField(json, "updated", family.updated);
    json += std::string(",\"variable\":") + (family.variable ? "true" : "false");
    appendField(json, "summary", family.summary);
    // File names as the store keeps them, so that a page can tell what is installed.
    std::vector<std::string> files;
    for (const std::string& file : family.files) {
        // rfind gives npos for a name without a slash, and npos + 1 wraps to 0, so such a name is
        // kept whole; "otf/A.otf" becomes "A.otf".
        files.push_back(file.substr(file.rfind('/') + 1));
    }
    json += ",\"files\":";
    appendList(json, files);
    // familyByArchiveName compares the part between the folder and ".zip" with familyArchiveName,
    // so the address leads back to this family as long as both places use that function.
    appendField(json, "archive", "/xiazai/jiazu/" + sources::familyArchiveName(family) + ".zip");
    json += '}';
    return json;
}

std::unique_ptr<FamilyService> makeFamilyService(const std::string& root,
                                                 const std::string& cacheFolder,
                                                 std::uint64_t limitBytes) {
    auto cache = std::make_shared<sources::PackageCache>(cacheFolder, limitBytes);
    const sources::SourceSettings settings{cacheFolder, root + "/snapshot"};
    return std::make_unique<FamilyService>(
        std::make_unique<sources::FamilyIndex>(sources::registeredSources(settings, cache)), cache);
}

FamilyService::FamilyService(std::unique_ptr<sources::FamilyIndex> index,
                             std::shared_ptr<sources::PackageCache> cache)
    : index_(std::move(index)), cache_(std::move(cache)) {}

// Only asks the workers to stop; the waiting comes after this body, when jobs_ is destroyed and
// each jthread joins. Asking them all first lets them wind down side by side instead of one after
// another. jobs_ is the last member and so goes first, while index_, from which the workers got
// their source pointers, still exists.
FamilyService::~FamilyService() {
    std::lock_guard guard(jobsLock_);
    for (auto& [id, job] : jobs_) {
        job->worker.request_stop();
    }
}

// A family whose source the index does not know counts as not cached.
bool FamilyService::isCached(const sources::Family& family) {
    const sources::CatalogueSource* source = index_->sourceOf(family);
    return source != nullptr && source->isCached(family);
}

void FamilyService::list(const httplib::Request& request, httplib::Response& response) {
    sources::FamilyQuery query;
    query.text = request.get_param_value("q");
    query.language = request.get_param_value("language");
    if (request.has_param("category")) {
        query.category = sources::categoryFromName(request.get_param_value("category"));
    }
    query.licence = request.get_param_value("licence");
    query.source = request.get_param_value("source");
    query.variableOnly = request.get_param_value("variable") == "1";
    const std::string sort = request.get_param_value("sort");
    query.sort = sort == "name"     ? sources::FamilyQuery::Sort::Name
                 : sort == "size"   ? sources::FamilyQuery::Sort::Size
                 : sort == "newest" ? sources::FamilyQuery::Sort::Newest
                                    : sources::FamilyQuery::Sort::Relevance;
    query.offset = number(request, "offset", 0);
    // The cap bounds one answer whatever the page asks for: limit=2000 gives 500.
    query.limit = std::min(number(request, "limit", 100), kMostPerPage);
    const sources::QueryResult result = index_->query(query);
    std::string json = "{\"total\":" + std::to_string(result.total) + ",\"families\":[";
    for (std::size_t i = 0; i < result.families.size(); ++i) {
        json += i == 0 ? "" : ",";
        json += familyJson(result.families[i], isCached(result.families[i]));
    }
    json += "],\"sources\":[";
    const std::vector<sources::SourceStatus> statuses = index_->status();
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        json += i == 0 ? "{\"name\":" : ",{\"name\":";
        appendJsonString(json, statuses[i].name);
        appendField(json, "title", statuses[i].title);
        appendNumber(json, "families", statuses[i].families);
        // The answer stays 200 when a source has an error; the error travels in that source's
        // entry, beside the families found.
        json += ",\"error\":" + (statuses[i].error ? errorJson(*statuses[i].error) : "null") + "}";
    }
    json += "]}";
    answer(response, 200, json);
}

void FamilyService::detail(const httplib::Request& request, httplib::Response& response) {
    const std::optional<sources::Family> family = index_->find(request.get_param_value("id"));
    if (!family) {
        answer(response, 404, "{\"error\":{\"kind\":\"invalid\",\"message\":\"没有这个字体。\"}}");
        return;
    }
    answer(response, 200, familyJson(*family, isCached(*family)));
}

std::shared_ptr<FamilyService::Job> FamilyService::jobFor(const sources::Family& family) {
    std::lock_guard guard(jobsLock_);
    // A new version of a family has another key and so gets a job of its own. operator[] makes an
    // empty slot for a new key, and the reference lets the code below fill it while jobsLock_ is
    // still held, so two requests at the same moment start one worker, not two.
    std::shared_ptr<Job>& job = jobs_[family.id + "=" + family.version];
    if (job) {
        std::lock_guard held(job->lock);
        // A failed job is tried again; a finished one stands while its archive is there.
        const bool stale = job->finished && (!job->path || access(job->path->c_str(), R_OK) != 0);
        if (!stale) {
            return job;
        }
    }
    sources::CatalogueSource* source = index_->sourceOf(family);
    // The worker gets a plain pointer to this job: with a shared_ptr it could become the last
    // owner, and the jthread would then have to join itself. The pointer stays good because worker
    // is the last member of Job and is joined before the fields it writes are destroyed.
    job = std::make_shared<Job>();
    if (source == nullptr) {
        job->finished = true;
        job->error = sources::SourceError{sources::SourceError::Kind::Unavailable,
                                          "这个字体的来源不可用。", family.source};
        return job;
    }
    // The worker holds the job, never the service: the service stops it before it goes.
    job->worker = std::jthread([job = job.get(), family, source,
                                cache = cache_](std::stop_token stop) {
        const auto report = [job](std::string_view stage, std::uint64_t done, std::uint64_t total) {
            std::lock_guard held(job->lock);
            job->stage = stage;
            job->done = done;
            job->total = total;
            job->changed.notify_all();
        };
        // Runs without the job's lock, which report takes itself; the stop token carries the
        // destructor's request into the work.
        sources::Outcome<std::string> outcome =
            sources::familyArchive(family, *source, *cache, report, stop);
        // Path and error are set under the same lock as finished, so whoever wakes on finished
        // finds the result already in place.
        std::lock_guard held(job->lock);
        job->finished = true;
        job->stage = outcome.value ? "ready" : "failed";
        job->path = outcome.value;
        job->error = outcome.error;
        job->changed.notify_all();
    });
    return job;
}

void FamilyService::prepare(const httplib::Request& request, httplib::Response& response) {
    const std::optional<sources::Family> family = index_->find(request.get_param_value("id"));
    if (!family) {
        answer(response, 404, "{\"error\":{\"kind\":\"invalid\",\"message\":\"没有这个字体。\"}}");
        return;
    }
    jobFor(*family);
    progress(request, response);
}

void FamilyService::progress(const httplib::Request& request, httplib::Response& response) {
    const std::optional<sources::Family> family = index_->find(request.get_param_value("id"));
    std::shared_ptr<Job> job;
    if (family) {
        // jobsLock_ covers just the lookup; held through the wait below, it would keep jobFor from
        // serving other families for up to a second.
        std::lock_guard guard(jobsLock_);
        const auto found = jobs_.find(family->id + "=" + family->version);
        if (found != jobs_.end()) {
            job = found->second;
        }
    }
    // Nothing is started here: an unknown family and one without a job both get stage "none" with
    // status 200.
    if (!job) {
        answer(response, 200, "{\"stage\":\"none\"}");
        return;
    }
    std::unique_lock held(job->lock);
    // A page that names the stage and count it saw gets the next change as it happens,
    // rather than finding it at its next poll.
    if (request.has_param("stage")) {
        const std::string seenStage = request.get_param_value("stage");
        const std::uint64_t seenDone = number(request, "done", 0);
        // wait_for gives up the lock while it sleeps, so the worker can report. The condition is
        // checked first, so a page already behind is answered at once: having seen done=100 while
        // the job is at 300, it does not wait. A time-out answers with the unchanged state.
        job->changed.wait_for(held, kProgressWait, [&] {
            return job->finished || job->stage != seenStage || job->done != seenDone;
        });
    }
    std::string json = "{\"stage\":";
    appendJsonString(json, job->stage);
    appendNumber(json, "done", job->done);
    appendNumber(json, "total", job->total);
    json += ",\"error\":" + (job->error ? errorJson(*job->error) : "null") + "}";
    answer(response, 200, json);
}

std::optional<sources::Family> FamilyService::familyByArchiveName(const std::string& name) {
    return index_->findIf([&name](const sources::Family& family) {
        return sources::familyArchiveName(family) == name;
    });
}

void FamilyService::archive(const httplib::Request& request, httplib::Response& response,
                            const std::string& name) {
    const std::optional<sources::Family> family = familyByArchiveName(name);
    if (!family) {
        answer(response, 404, "{\"error\":{\"kind\":\"invalid\",\"message\":\"没有这个字体。\"}}");
        return;
    }
    const std::shared_ptr<Job> job = jobFor(*family);
    std::unique_lock held(job->lock);
    // This wait has no time limit, so the request lasts as long as the work does, and a worker
    // that ended without setting finished would leave it waiting.
    job->changed.wait(held, [&] { return job->finished; });
    if (!job->path) {
        answer(response, 502, "{\"error\":" + errorJson(*job->error) + "}");
        return;
    }
    // The path is copied so that the lock can go before the file is opened. jobFor waits for this
    // lock while holding jobsLock_, so time spent under it holds up requests for other families as
    // well.
    const std::string path = *job->path;
    held.unlock();
    response.set_header("Content-Disposition", "attachment; filename=\"" + name + ".zip\"");
    sendFile(request, response, path);
}

}  // namespace zandrel::catalogue
