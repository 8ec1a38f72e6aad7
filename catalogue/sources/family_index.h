#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/sources/catalogue_source.h"

namespace zandrel::catalogue::sources {

// A package this large is worth a warning before it is fetched for one family, and its
// families are left out of the index where a smaller package offers them too.
inline constexpr std::uint64_t kLargePackageBytes = 100ull << 20;

// What a page or the terminal asks of the index.
struct FamilyQuery {
    // Every word must be in the Chinese name, English name, package or id (ASCII letters
    // compared without regard to case). Empty: every family.
    std::string text;
    std::string language;  // one of Family::languages or scripts; empty: any
    std::optional<Category> category;
    std::string licence;  // a prefix of the licence name ("OFL"); empty: any
    std::string source;   // a source's name; empty: any
    bool variableOnly = false;
    enum class Sort { Relevance, Name, Size, Newest } sort = Sort::Relevance;
    std::size_t offset = 0;
    std::size_t limit = 0;  // 0: no limit
};

struct QueryResult {
    std::size_t total = 0;  // matches before offset and limit
    std::vector<Family> families;
};

// The state of one source as the page shows it.
struct SourceStatus {
    std::string name;
    std::string title;
    std::size_t families = 0;
    std::optional<SourceError> error;  // unavailable, or its last listing failed
    bool kept = false;                 // the families are what it kept; error says why
};

// The families of every registered source, joined. Listing runs once at first use (and again
// on refresh()); queries read a snapshot of the last good listing of each source.
class FamilyIndex {
public:
    explicit FamilyIndex(std::vector<std::unique_ptr<CatalogueSource>> sources);

    // Lists every source again (sources that fail keep their last good families).
    void refresh(std::stop_token stop = {});
    QueryResult query(const FamilyQuery& query);
    std::optional<Family> find(std::string_view id);
    // The first family, in the sources' order, that wanted accepts; nothing is copied but it.
    std::optional<Family> findIf(const std::function<bool(const Family&)>& wanted);
    std::vector<SourceStatus> status();
    // The registered sources' titles, in their order, without listing them.
    std::vector<std::string> sourceTitles();
    // The source that offers the family, nullptr when none does.
    CatalogueSource* sourceOf(const Family& family);

private:
    void ensureListed();
    void refreshListed(std::stop_token stop);

    struct Listed {
        std::unique_ptr<CatalogueSource> source;
        std::vector<Family> families;
        std::optional<SourceError> error;
        bool kept = false;
    };
    std::mutex refreshLock_;  // one listing at a time
    std::mutex lock_;         // the listed families
    bool listed_ = false;
    std::vector<Listed> sources_;
};

}  // namespace zandrel::catalogue::sources
