/*
 * Answers two requests about a font family: a small font cut down to the characters a preview
 * needs, and a list of the family's files with their sizes and licence text. Both go through
 * filesOf, which finds the family, charges the download budget unless the family is cached, and
 * fetches it from its source. A failure there comes back as a status and a JSON body for the
 * caller to send. The preview then picks one file, subsets it and checks that it draws something.
 */
#include "catalogue/family_preview.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "catalogue/json_text.h"
#include "catalogue/pack/font_subset.h"
#include "common/files.h"
#include "common/utf8.h"

namespace zandrel::catalogue {
namespace {

constexpr char kJson[] = "application/json; charset=utf-8";
// A card shows a line or two; more than this is not a preview.
constexpr std::size_t kMostCharacters = 200;
// Icon fonts draw nothing for ordinary text: some of their icons are shown instead.
constexpr std::size_t kIconCharacters = 12;

// Both values go through appendJsonString, so callers pass plain text without quotes or escapes.
std::string errorBody(std::string_view kind, std::string_view message) {
    std::string json = "{\"error\":{\"kind\":";
    appendJsonString(json, kind);
    json += ",\"message\":";
    appendJsonString(json, message);
    return json + "}}";
}

// Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole string is returned.
std::string baseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The upright regular face when the names tell it, else the first.
std::size_t regularFile(const std::vector<std::string>& files) {
    // Words form the outer loop, so a better word wins over an earlier file: with "X-Book.ttf"
    // before "X-Regular.ttf", the second is chosen.
    for (const std::string_view word : {"Regular", "regular", "-R.", "Book"}) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (baseName(files[i]).find(word) != std::string::npos) {
                return i;
            }
        }
    }
    // With no such word in the names, the first file that does not name a bold, light or slanted
    // style is taken.
    const auto plain = std::find_if(files.begin(), files.end(), [](const std::string& file) {
        const std::string name = baseName(file);
        return name.find("Bold") == std::string::npos && name.find("Italic") == std::string::npos &&
               name.find("Light") == std::string::npos && name.find("Oblique") == std::string::npos;
    });
    return plain == files.end() ? 0 : static_cast<std::size_t>(plain - files.begin());
}

// The cap counts characters before duplicates go, so it bounds the work on a long text. Sorting is
// needed because unique drops only neighbours: "baab" becomes a, b. A byte that starts no sequence
// is skipped alone, and reading resumes at the next one.
std::vector<char32_t> charactersOf(std::string_view text) {
    std::vector<char32_t> characters;
    while (!text.empty() && characters.size() < kMostCharacters) {
        const std::size_t length = utf8SequenceLength(text);
        if (length == 0) {
            text.remove_prefix(1);
            continue;
        }
        characters.push_back(utf8CodePoint(text, length));
        text.remove_prefix(length);
    }
    std::sort(characters.begin(), characters.end());
    characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
    return characters;
}

// "e001,e002": code points as the page reads them back.
std::string hexCharacters(const std::vector<char32_t>& characters) {
    std::string text;
    for (const char32_t c : characters) {
        char number[12];
        std::snprintf(number, sizeof number, "%x", static_cast<unsigned>(c));
        text += (text.empty() ? "" : ",") + std::string(number);
    }
    return text;
}

// A file that cannot be examined is listed with 0 bytes instead of failing the whole answer.
std::uint64_t sizeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

}  // namespace

// Whatever is charged must be given back on each failure after the charge. For a cached family the
// amount stays 0, so giving it back changes nothing.
FamilyPreview::Files FamilyPreview::filesOf(const httplib::Request& request) {
    Files files;
    files.family = families_.index().find(request.get_param_value("id"));
    if (!files.family) {
        files.status = 404;
        files.error = errorBody("invalid", "没有这个字体。");
        return files;
    }
    const sources::Family& family = *files.family;
    // What the cache holds costs nothing; a fetch the user asked for is counted, not bounded.
    std::uint64_t counted = 0;
    if (!families_.isCached(family)) {
        counted = family.downloadBytes;
        // An explicit request is charged without a refusal, while an automatic preview must fit
        // the budget or gets 409, which tells the page to ask the user first.
        if (request.get_param_value("ask") == "1") {
            budget_.spend(counted);
        } else if (!budget_.take(counted)) {
            files.status = 409;
            files.error = errorBody("large", "预览需先下载字体包。");
            return files;
        }
    }
    sources::CatalogueSource* source = families_.index().sourceOf(family);
    if (source == nullptr) {
        budget_.giveBack(counted);
        files.status = 503;
        files.error = errorBody("unavailable", "这个字体的来源不可用。");
        return files;
    }
    sources::Outcome<sources::FetchedFamily> fetched =
        source->fetch(family, [](std::string_view, std::uint64_t, std::uint64_t) {}, {});
    if (!fetched.value) {
        budget_.giveBack(counted);
        files.status = 502;
        files.error = "{\"error\":" + errorJson(*fetched.error) + "}";
        return files;
    }
    // The sorted order gives each file its number: preview's "file" parameter indexes this list,
    // and files() reports the entries in the same order.
    std::sort(fetched.value->fontFiles.begin(), fetched.value->fontFiles.end());
    files.fetched = std::move(fetched.value);
    return files;
}

void FamilyPreview::preview(const httplib::Request& request, httplib::Response& response) {
    Files files = filesOf(request);
    response.set_header("Cache-Control", "no-store");
    // A fetch can succeed and still bring no font files; that case gets its own message, as
    // filesOf has set no error for it.
    if (!files.fetched || files.fetched->fontFiles.empty()) {
        response.status = files.fetched ? 502 : files.status;
        response.set_content(
            files.fetched ? errorBody("nofonts", "字体包里没有这个字体。") : files.error, kJson);
        return;
    }
    const std::vector<std::string>& fonts = files.fetched->fontFiles;
    std::size_t chosen = regularFile(fonts);
    if (request.has_param("file")) {
        // Text that is not a number reads as 0 and selects the first file. A number past the end
        // is caught by the bounds check below and answered with 404.
        chosen = static_cast<std::size_t>(
            std::strtoull(request.get_param_value("file").c_str(), nullptr, 10));
    }
    std::error_code ec;
    const std::optional<std::string> data =
        chosen < fonts.size() ? files::readWholeFile(fonts[chosen], ec) : std::nullopt;
    if (!data) {
        response.status = 404;
        response.set_content(errorBody("invalid", "没有这个字体文件。"), kJson);
        return;
    }
    try {
        std::vector<char32_t> characters = charactersOf(request.get_param_value("t"));
        if (files.family->category == sources::Category::Icons) {
            // Icons are chosen from the font itself, so the requested text has no effect for this
            // category.
            const std::vector<char32_t> icons = iconCharacters(*data, 0, kIconCharacters);
            // The page shows these in place of its text.
            response.set_header("X-Zandrel-Characters", hexCharacters(icons));
            characters = icons;
        }
        std::string subset = subsetFont(*data, 0, characters);
        // A face that maps the text but draws none of it (bitmap strikes only, which the page
        // cannot scale) would show blanks.
        if (!mappedCharacters(subset, 0).empty() && drawnCharacters(subset, 0).empty()) {
            response.status = 422;
            response.set_content(
                errorBody("invalid", "字体里没有网页能画的字形（如只有点阵），无法预览"), kJson);
            return;
        }
        response.set_content(std::move(subset), "font/ttf");
        // The same text of the same version stays the same face.
        response.set_header("Cache-Control", "private, max-age=86400");
    } catch (const std::runtime_error&) {
        response.status = 502;
        response.set_content(errorBody("invalid", "这个字体无法预览。"), kJson);
    }
}

// Listing needs the fetched package, so an uncached family is charged and downloaded here just as
// for a preview.
void FamilyPreview::files(const httplib::Request& request, httplib::Response& response) {
    Files files = filesOf(request);
    response.set_header("Cache-Control", "no-store");
    if (!files.fetched) {
        response.status = files.status;
        response.set_content(files.error, kJson);
        return;
    }
    std::string json = "{\"licenceText\":";
    appendJsonString(json, files.fetched->licenceText);
    json += ",\"files\":[";
    for (std::size_t i = 0; i < files.fetched->fontFiles.size(); ++i) {
        const std::string& font = files.fetched->fontFiles[i];
        json += i == 0 ? "{\"name\":" : ",{\"name\":";
        appendJsonString(json, baseName(font));
        json += ",\"bytes\":" + std::to_string(sizeOf(font)) + "}";
    }
    response.set_content(json + "]}", kJson);
}

}  // namespace zandrel::catalogue
