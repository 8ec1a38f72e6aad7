/*
 * Joins the families of several catalogue sources into one list that can be searched, sorted and
 * paged. The first query, find or status lists the sources in parallel through ensureListed, and
 * refresh does so again; each answer is stored beside its source, after which large duplicates are
 * dropped across all of them. refreshLock_ lets one listing run at a time, while lock_ guards the
 * stored families. Where both are needed, refreshLock_ is taken first. Results are copies, since
 * the stored families can be replaced by the next listing.
 */
#include "catalogue/sources/family_index.h"

#include <algorithm>
#include <future>
#include <map>
#include <set>
#include <utility>

#include "common/ascii_case.h"

namespace zandrel::catalogue::sources {
namespace {

// Splits at spaces only, and repeated spaces give no empty words. The words are views, so the text
// must outlive them.
std::vector<std::string_view> wordsOf(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) {
            words.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return words;
}

// A word counts as held when it is any part of a field, so "sans" is found inside "NotoSans".
bool holdsWord(const Family& family, std::string_view word) {
    return containsIgnoringAsciiCase(family.chineseName, word) ||
           containsIgnoringAsciiCase(family.englishName, word) ||
           containsIgnoringAsciiCase(family.package, word) ||
           containsIgnoringAsciiCase(family.id, word);
}

// The filters add up: a family must pass each one that is set. With no words the last test is
// true, so an empty text lets through whatever the filters do.
bool matches(const Family& family, const FamilyQuery& query,
             const std::vector<std::string_view>& words) {
    if (!query.source.empty() && family.source != query.source) {
        return false;
    }
    if (query.category && family.category != *query.category) {
        return false;
    }
    if (query.variableOnly && !family.variable) {
        return false;
    }
    if (!query.licence.empty() && !startsWithIgnoringAsciiCase(family.licence, query.licence)) {
        return false;
    }
    // "zh" is Chinese in either script, as the catalogue's Chinese tab shows it.
    const auto isAsked = [&](const std::string& tag) {
        // Asking "zh" accepts "zh-Hans" and "zh-Hant", but asking "zh-Hans" accepts that tag
        // alone.
        return tag == query.language || (query.language == "zh" && tag.starts_with("zh-"));
    };
    // One fitting tag in either list is enough; the family is refused only when both lists have
    // none.
    if (!query.language.empty() &&
        std::none_of(family.languages.begin(), family.languages.end(), isAsked) &&
        std::none_of(family.scripts.begin(), family.scripts.end(), isAsked)) {
        return false;
    }
    // Each word may be held by a different field, so one word can fit the Chinese name and the
    // next the package.
    return std::all_of(words.begin(), words.end(),
                       [&](std::string_view word) { return holdsWord(family, word); });
}

// Higher is better: a name that is the text, then one that starts with it.
int relevance(const Family& family, std::string_view text) {
    // With no text all families rank equal, and the stable sort leaves them in the sources' order.
    if (text.empty()) {
        return 0;
    }
    if (family.chineseName == text || equalsIgnoringAsciiCase(family.englishName, text)) {
        return 3;
    }
    if (startsWithIgnoringAsciiCase(family.chineseName, text) ||
        startsWithIgnoringAsciiCase(family.englishName, text)) {
        return 2;
    }
    // The whole text is looked for here, not its words. A family that matched by package or id, or
    // by words standing apart, ranks 0 but stays in the result.
    return containsIgnoringAsciiCase(family.chineseName, text) ||
                   containsIgnoringAsciiCase(family.englishName, text)
               ? 1
               : 0;
}

const std::string& shownName(const Family& family) {
    return family.chineseName.empty() ? family.englishName : family.chineseName;
}

// A family of a very large package (TeX Live's fonts: 508 MB for any one of 700 families)
// is left out where smaller packages of any source offer the same family in every style it
// has. One that adds styles stays (fonts-noto-cjk-extra's Thin to Black beside
// fonts-noto-cjk's Regular and Bold): those weights are nowhere else.
void dropLargeCopies(std::vector<std::vector<Family>*> listings) {
    struct Offered {
        std::uint64_t bytes;
        std::set<std::string> styles;  // in lower case
    };
    // Filled from all listings before anything is erased, and with its own copies, so the erasing
    // below does not change what families are compared with.
    std::map<std::string, std::vector<Offered>> byName;  // English name in lower case
    for (const std::vector<Family>* families : listings) {
        for (const Family& family : *families) {
            Offered offered{family.downloadBytes, {}};
            for (const std::string& style : family.styles) {
                offered.styles.insert(asciiLower(style));
            }
            byName[asciiLower(family.englishName)].push_back(std::move(offered));
        }
    }
    // Only strictly smaller packages count, so a family is not covered by itself or by a copy of
    // equal size. Their styles are added together: a 508 MB family with Regular and Bold is
    // covered by a 5 MB package with Regular and a 6 MB one with Bold. A family without styles is
    // covered by any smaller one of its name.
    const auto coveredSmaller = [&](const Family& family) {
        bool smaller = false;
        std::set<std::string> styles;
        // at() finds an entry for each family, as the loop above entered them all under the same
        // lower-case name.
        for (const Offered& offered : byName.at(asciiLower(family.englishName))) {
            if (offered.bytes < family.downloadBytes) {
                smaller = true;
                styles.insert(offered.styles.begin(), offered.styles.end());
            }
        }
        return smaller && std::ranges::all_of(family.styles, [&](const std::string& style) {
                   return styles.contains(asciiLower(style));
               });
    };
    for (std::vector<Family>* families : listings) {
        std::erase_if(*families, [&](const Family& family) {
            // Exactly 100 MiB already counts as large. Families without an English name stay,
            // since they would all share the empty key and pass for copies of each other.
            return family.downloadBytes >= kLargePackageBytes && !family.englishName.empty() &&
                   coveredSmaller(family);
        });
    }
}

}  // namespace

FamilyIndex::FamilyIndex(std::vector<std::unique_ptr<CatalogueSource>> sources) {
    for (auto& source : sources) {
        sources_.push_back({std::move(source), {}, std::nullopt});
    }
}

void FamilyIndex::refresh(std::stop_token stop) {
    // Waits for a listing that is already running, then lists once more even if that one has just
    // ended.
    std::lock_guard refreshing(refreshLock_);
    refreshListed(stop);
}

// Lists outside the index's lock, so that queries go on with the last listing meanwhile. The
// sources list at once: each mostly waits for its own programs (apt, npm), so the index is
// there after the slowest rather than after all of them.
void FamilyIndex::refreshListed(std::stop_token stop) {
    // missing is set when the source could not be asked at all; outcome then stays unfilled and is
    // not looked at.
    struct Answer {
        std::optional<SourceError> missing;
        Outcome<std::vector<Family>> outcome;
    };
    std::vector<std::future<Answer>> answers;
    for (Listed& listed : sources_) {
        // The threads refer to the sources themselves, which stay in place because sources_ does
        // not change after the constructor. The async policy gives each its own thread; the
        // default one could put a listing off until get().
        answers.push_back(std::async(std::launch::async, [&source = *listed.source, stop] {
            Answer answer;
            answer.missing = source.unavailable();
            if (!answer.missing) {
                answer.outcome = source.list(stop);
            }
            return answer;
        }));
    }
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        // Waits for this source before lock_ is taken, so sourceTitles and sourceOf, which need
        // only that lock, are not held up by a slow listing.
        Answer answer = answers[i].get();
        std::lock_guard guard(lock_);
        Listed& listed = sources_[i];
        if (answer.missing) {
            // Only the error changes; the families of the last good listing stay.
            listed.error = answer.missing;
        } else if (answer.outcome.value) {
            // A value can come with an error: the source then gave families it had kept, and the
            // error says why they are not new.
            listed.families = std::move(*answer.outcome.value);
            listed.error = answer.outcome.error;
            listed.kept = answer.outcome.error.has_value();
        } else {
            listed.error = answer.outcome.error;
        }
    }
    // Copies are dropped only once all answers are stored, because a smaller package may come from
    // any source.
    std::lock_guard guard(lock_);
    std::vector<std::vector<Family>*> listings;
    for (Listed& listed : sources_) {
        listings.push_back(&listed.families);
    }
    dropLargeCopies(listings);
    // Set even when sources failed, so a failing source is not listed again at each query but only
    // by refresh().
    listed_ = true;
}

void FamilyIndex::ensureListed() {
    // Of several first callers one lists; the others wait here and then find listed_ set.
    // refreshListed is called rather than refresh(), which would lock the same mutex twice.
    std::lock_guard refreshing(refreshLock_);
    bool listed = false;
    {
        std::lock_guard guard(lock_);
        listed = listed_;
    }
    if (!listed) {
        refreshListed({});
    }
}

QueryResult FamilyIndex::query(const FamilyQuery& query) {
    ensureListed();
    // Held to the end, because found points into the stored families until the page is copied.
    std::lock_guard guard(lock_);
    const std::vector<std::string_view> words = wordsOf(query.text);
    std::vector<const Family*> found;
    for (const Listed& listed : sources_) {
        for (const Family& family : listed.families) {
            if (matches(family, query, words)) {
                found.push_back(&family);
            }
        }
    }
    const auto byName = [](const Family* a, const Family* b) {
        // Compares bytes, so capitals come before small letters and ASCII names before Chinese
        // ones.
        return shownName(*a) < shownName(*b);
    };
    switch (query.sort) {
        case FamilyQuery::Sort::Relevance: {
            // Each match ranked once, not at each of its comparisons: a keystroke's one letter
            // matches most of the index.
            std::vector<std::pair<int, const Family*>> ranked;
            ranked.reserve(found.size());
            for (const Family* family : found) {
                ranked.emplace_back(relevance(*family, query.text), family);
            }
            // Being stable, it keeps the sources' order among families of equal rank.
            std::stable_sort(ranked.begin(), ranked.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            for (std::size_t i = 0; i < ranked.size(); ++i) {
                found[i] = ranked[i].second;
            }
            break;
        }
        case FamilyQuery::Sort::Name:
            std::stable_sort(found.begin(), found.end(), byName);
            break;
        case FamilyQuery::Sort::Size:
            std::stable_sort(found.begin(), found.end(), [](const Family* a, const Family* b) {
                return a->downloadBytes < b->downloadBytes;
            });
            break;
        case FamilyQuery::Sort::Newest:
            std::stable_sort(found.begin(), found.end(), [](const Family* a, const Family* b) {
                // The dates are compared as text, which gives the order of time only when they are
                // written year first. Empty ones come last.
                return a->updated > b->updated;
            });
            break;
    }
    QueryResult result;
    result.total = found.size();
    // An offset past the end gives an empty page, not an error. With 25 matches, offset 20 and
    // limit 10, first is 20 and last is 25: five families, while total stays 25.
    const std::size_t first = std::min(query.offset, found.size());
    const std::size_t last =
        query.limit == 0 ? found.size() : std::min(found.size(), first + query.limit);
    for (std::size_t i = first; i < last; ++i) {
        result.families.push_back(*found[i]);
    }
    return result;
}

std::optional<Family> FamilyIndex::find(std::string_view id) {
    return findIf([id](const Family& family) { return family.id == id; });
}

std::optional<Family> FamilyIndex::findIf(const std::function<bool(const Family&)>& wanted) {
    ensureListed();
    std::lock_guard guard(lock_);
    for (const Listed& listed : sources_) {
        for (const Family& family : listed.families) {
            // wanted runs under lock_, so it must not call back into the index: the mutex cannot
            // be locked twice by one thread.
            if (wanted(family)) {
                return family;
            }
        }
    }
    return std::nullopt;
}

std::vector<SourceStatus> FamilyIndex::status() {
    ensureListed();
    std::lock_guard guard(lock_);
    std::vector<SourceStatus> statuses;
    for (const Listed& listed : sources_) {
        statuses.push_back({std::string(listed.source->name()), std::string(listed.source->title()),
                            listed.families.size(), listed.error, listed.kept});
    }
    return statuses;
}

std::vector<std::string> FamilyIndex::sourceTitles() {
    std::lock_guard guard(lock_);
    std::vector<std::string> titles;
    for (const Listed& listed : sources_) {
        titles.emplace_back(listed.source->title());
    }
    return titles;
}

// Goes by the source's name alone and needs no listing. The index keeps ownership, so the pointer
// is good for as long as the index lives.
CatalogueSource* FamilyIndex::sourceOf(const Family& family) {
    std::lock_guard guard(lock_);
    for (const Listed& listed : sources_) {
        if (listed.source->name() == family.source) {
            return listed.source.get();
        }
    }
    return nullptr;
}

}  // namespace zandrel::catalogue::sources
