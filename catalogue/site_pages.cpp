/*
 * Builds the site's HTML from templates that the constructor reads once into a map. Each page
 * method here fills its content template and hands it, with a key and a title, to render, which
 * sets it into the shared layout beside the navigation and the sources' names. Values enter a
 * template as markup, so plain text has to be escaped before it reaches fill. After construction
 * the methods only read the shared state.
 */
#include <optional>
#include <stdexcept>

#include "catalogue/html.h"
#include "catalogue/site_pages.h"
#include "common/files.h"
#include "common/names.h"
#include "common/text_join.h"

namespace zandrel::catalogue {
namespace {

// Every template the pages are made of, read once at the start.
constexpr std::string_view kTemplates[] = {
    "layout",
    "guanli",
    "shezhi",
    "tougao",
    "ziyuan",
    "jiazu",
    "parts/bundled_picks",
    "parts/catalogue_script",
    "parts/chip",
    "parts/family_count",
    "parts/family_page",
    "parts/favourites",
    "parts/favourites_signed_out",
    "parts/font_card",
    "parts/font_count",
    "parts/font_face",
    "parts/font_faces",
    "parts/font_grid",
    "parts/font_sample",
    "parts/font_weights",
    "parts/heart_icon",
    "parts/icon_sample",
    "parts/login",
    "parts/login_continue",
    "parts/login_form",
    "parts/missing",
    "parts/nav_link",
    "parts/nav_link_current",
    "parts/notice",
    "parts/page_heading",
    "parts/profile",
    "parts/section_chips",
    "parts/welcome",
};

// A part's text goes in without the file's final line end, so that a part placed between two
// words adds no blank.
std::string readTemplate(const std::string& folder, std::string_view name) {
    const std::string path = folder + "/" + std::string(name) + ".html";
    std::error_code ec;
    std::optional<std::string> text = files::readWholeFile(path, ec);
    if (!text) {
        // The system's reason is added only when there is one; a read can come back empty without
        // an error code.
        throw std::runtime_error("cannot read the page template " + path +
                                 (ec ? ": " + ec.message() : ""));
    }
    if (name.starts_with("parts/") && text->ends_with('\n')) {
        text->pop_back();
    }
    return std::move(*text);
}

// The key is compared with the key of the page being rendered. The label goes into the link as
// markup, unescaped, while link escapes the path.
struct NavItem {
    std::string_view key;
    std::string_view label;
    std::string_view path;
};

constexpr NavItem kNavigation[] = {
    {"all", "全部字体", kAllFontsPath},           {"zh", "中文字体", "/ziti/zh/?ly=verarazod"},
    {"en", "英文字体", "/ziti/en/?ly=verarazod"}, {"ico", "图形字体", "/ziti/ico/?ly=verarazod"},
    {"favourites", "我的收藏", kFavouritesPath},  {"management", "字体管理", kManagementPath},
    {"settings", "软件设置", kSettingsPath},      {"submission", "字体投稿", kSubmissionPath},
    {"resources", "推荐资源", kResourcesPath},    {"personal", "个人中心", kPersonalCentrePath},
};

}  // namespace

// Reading all templates here makes a missing file stop the start, not a later request. The
// catalogue is kept by reference and must outlive this object.
SitePages::SitePages(const FontCatalogue& catalogue, const std::string& templateFolder,
                     Origins origins, const std::vector<std::string>& sourceTitles)
    : catalogue_(catalogue),
      origins_(std::move(origins)),
      sources_(escapeMarkup(joinWith(sourceTitles, "、"))) {
    for (const std::string_view name : kTemplates) {
        templates_.emplace(name, readTemplate(templateFolder, name));
    }
}

// The names come from the code, not from requests, so an unknown one is a logic_error: a template
// used here must also stand in kTemplates.
std::string SitePages::fill(std::string_view name, const Values& values) const {
    const auto found = templates_.find(name);
    if (found == templates_.end()) {
        throw std::logic_error("no page template " + std::string(name));
    }
    // A template given nothing to fill in goes out as it is, "{{" of a script of its own too.
    return values.empty() ? found->second : fillTemplate(found->second, values);
}

// The text is placed as markup, so callers escape whatever in it came from outside.
std::string SitePages::noticePart(std::string_view kind, std::string_view text) const {
    return fill("parts/notice", {{"kind", std::string(kind)}, {"text", std::string(text)}});
}

std::string SitePages::link(std::string_view path) const {
    return escapeMarkup(origins_.catalogue + std::string(path));
}

// A page whose key is in no navigation item, such as "missing", gets all links in their plain
// form.
std::string SitePages::navigation(std::string_view current) const {
    std::string nav;
    for (const NavItem& item : kNavigation) {
        nav += fill(item.key == current ? "parts/nav_link_current" : "parts/nav_link",
                    {{"href", link(item.path)}, {"label", std::string(item.label)}});
    }
    return nav;
}

// Title and key are escaped here, but head and content go in untouched: they must be finished
// markup by now.
std::string SitePages::render(const Page& page) const {
    return fill("layout", {{"title", escapeMarkup(page.title)},
                           {"page", escapeMarkup(page.key)},
                           {"store", escapeMarkup(names::kStoreFolder)},
                           {"head", page.head},
                           {"home", link(kAllFontsPath)},
                           {"nav", navigation(page.key)},
                           {"sources", sources_},
                           {"content", page.content}});
}

std::string SitePages::notFound() const {
    return render(
        {"missing", "页面不存在", "", fill("parts/missing", {{"home", link(kAllFontsPath)}})});
}

std::string SitePages::management() const {
    return render({"management", "字体管理", "", fill("guanli")});
}

std::string SitePages::settings() const {
    return render({"settings", "软件设置", "", fill("shezhi")});
}

std::string SitePages::submission(const SubmissionNotice& notice) const {
    using Kind = SubmissionNotice::Kind;
    // For Kind::None the text stays empty, yet it is still passed to fill as a value. The
    // template's notice place is then filled with nothing, where a call without values would send
    // the template out unfilled.
    std::string text;
    if (notice.kind == Kind::Incomplete) {
        text = noticePart("error", "请填写字体名称和授权方式。");
    } else if (notice.kind == Kind::Saved) {
        // The font's name is what the user typed, so it alone is escaped; the rest is fixed text
        // and a number.
        text = noticePart("success", "感谢投稿！“" + escapeMarkup(notice.fontName) +
                                         "”已登记，编号 " + std::to_string(notice.number) +
                                         "。字库维护者审核授权后会将它收录。");
    } else if (notice.kind == Kind::Unsaved) {
        text = noticePart("error", "投稿暂时无法保存，请稍后再试。");
    }
    return render({"submission", "字体投稿", "", fill("tougao", {{"notice", text}})});
}

std::string SitePages::resources() const {
    return render({"resources", "推荐资源", "", fill("ziyuan")});
}

}  // namespace zandrel::catalogue
