#include "catalogue/html.h"
#include "catalogue/site_pages.h"

// The pages that show fonts as cards: the sections, the search results and the favourites.
namespace zandrel::catalogue {
namespace {

struct SectionText {
    std::string_view section;
    std::string_view key;
    std::string_view chip;
    std::string_view lead;
    std::string_view path;
    // What the program's tab means in the catalogue of the sources: its filter preset.
    std::string_view language;
    std::string_view category;
};

constexpr SectionText kSections[] = {
    {"", "all", "全部",
     "本机软件源与 Google Fonts 的免费字体，点击“安装”即可在本机的所有程序中使用。",
     "/ziti?ly=verarazod", "", ""},
    {"zh", "zh", "中文", "简体与繁体中文字体，黑体、宋体、楷体一应俱全。", "/ziti/zh/?ly=verarazod",
     "zh", ""},
    {"en", "en", "英文", "拉丁字母字体：无衬线、衬线与等宽，适合界面、排版与编程。",
     "/ziti/en/?ly=verarazod", "Latn", ""},
    {"ico", "ico", "图形", "把图标当作文字来使用的图标字体，缩放不失真。",
     "/ziti/ico/?ly=verarazod", "", "icons"},
};

const SectionText& sectionText(std::string_view section) {
    for (const SectionText& text : kSections) {
        if (text.section == section) {
            return text;
        }
    }
    return kSections[0];
}

constexpr std::string_view kHeartIcon =
    "<svg viewBox=\"0 0 24 24\" aria-hidden=\"true\"><path d=\"M12 20.7l-1.5-1.3C5.4 14.8 2 "
    "11.7 2 7.9 2 4.8 4.4 2.5 7.5 2.5c1.7 0 3.4.8 4.5 2.1 1.1-1.3 2.8-2.1 4.5-2.1 3.1 0 5.5 "
    "2.3 5.5 5.4 0 3.8-3.4 6.9-8.5 11.5z\"/></svg>";
constexpr std::string_view kDownloadIcon =
    "<svg viewBox=\"0 0 24 24\" aria-hidden=\"true\"><path d=\"M12 3v11m0 0l-4.5-4.5M12 "
    "14l4.5-4.5M4 17v2.5h16V17\"/></svg>";

std::string pageHeading(std::string_view title, std::string_view lead, std::string_view count) {
    return "<section class=\"page-heading\"><div><h1>" + std::string(title) + "</h1><p>" +
           std::string(lead) + "</p></div><div class=\"page-heading__count\">" +
           std::string(count) + "</div></section>";
}

std::string countText(std::size_t count) {
    return "<b>" + std::to_string(count) + "</b> 款字体";
}

// Filled by catalogue.js once the index has answered.
constexpr std::string_view kFamilyCount = "<b data-family-total>…</b> 款字体";

constexpr std::string_view kCatalogueScript =
    "<script src=\"/static/catalogue.js\" defer></script>";

}  // namespace

std::string SitePages::fontFaces(const std::vector<const FontRecord*>& fonts) const {
    std::string style = "<style>";
    for (const FontRecord* font : fonts) {
        // Ids and file names are checked when the manifest is read: [a-z0-9-] and plain names.
        style += "@font-face{font-family:\"zd-" + font->id + "\";src:url(\"/yulan/" +
                 font->preview + "\");font-display:block}.ff-" + font->id + "{font-family:\"zd-" +
                 font->id + "\",sans-serif}";
    }
    return style + "</style>";
}

std::string SitePages::fontCard(const FontRecord& font, bool favourite) const {
    const std::string id = escapeMarkup(font.id);
    const std::string name = escapeMarkup(font.name);
    const std::string archive = "/xiazai/" + escapeMarkup(font.archive);
    std::string preview;
    if (font.section == "ico") {
        preview = "<p class=\"font-card__sample font-card__sample--icons ff-" + id + "\">" +
                  escapeMarkup(font.sample) + "</p><p class=\"font-card__note\">收录 " +
                  formatCount(font.characters) + " 个图标</p>";
    } else {
        preview = "<p class=\"font-card__sample ff-" + id + "\">" + escapeMarkup(font.sample) +
                  "</p><p class=\"font-card__text ff-" + id + "\">" +
                  escapeMarkup(font.sampleText) + "</p>";
    }
    const std::string characters =
        font.section == "ico" ? "" : " · " + formatCount(font.characters) + " 字符";
    const std::string weights =
        font.fontFiles.size() > 1 ? "<li>" + std::to_string(font.fontFiles.size()) + " 个字重</li>"
                                  : "";
    return "<article class=\"font-card\" data-font=\"" + id + "\" data-name=\"" + name +
           "\"><div class=\"font-card__preview\">" + preview +
           "</div><div class=\"font-card__body\"><div class=\"font-card__title\"><h3>" + name +
           "</h3><button type=\"button\" class=\"favourite-button\" data-favourite=\"" + id +
           "\" aria-pressed=\"" + (favourite ? "true" : "false") + "\" title=\"收藏\">" +
           std::string(kHeartIcon) + "</button></div><p class=\"font-card__latin\">" +
           escapeMarkup(font.latinName) + " · " + escapeMarkup(font.format) + characters +
           "</p><p class=\"font-card__description\">" + escapeMarkup(font.description) +
           "</p><ul class=\"font-card__facts\"><li title=\"授权\">" + escapeMarkup(font.licence) +
           "</li><li title=\"字体包大小\">" + formatBytes(font.archiveBytes) + "</li>" + weights +
           "</ul><a class=\"button button--primary install-button\" href=\"" + archive +
           "\" data-font=\"" + id + "\" data-files=\"" + escapeMarkup(font.fontFileList()) +
           "\" download>" + std::string(kDownloadIcon) + "<span>安装</span></a></div></article>";
}

std::string SitePages::fontGrid(const std::vector<const FontRecord*>& fonts,
                                const Viewer& viewer) const {
    std::string grid = "<div class=\"font-grid\">";
    for (const FontRecord* font : fonts) {
        grid += fontCard(*font, viewer.favourites.count(font->id) != 0);
    }
    return grid + "</div>";
}

std::string SitePages::sectionChips(std::string_view current) const {
    std::string chips = "<nav class=\"chips\">";
    for (const SectionText& text : kSections) {
        chips += "<a class=\"chip" + std::string(text.key == current ? " is-current" : "") +
                 "\" href=\"" + link(text.path) + "\">" + std::string(text.chip) + "</a>";
    }
    return chips + "</nav>";
}

// The catalogue of the sources (catalogue.js draws it), with the tab's or the search's preset,
// and below it the bundled picks that match, which install without any source.
std::string SitePages::familyCatalogue(const CataloguePreset& preset, const Viewer& viewer) const {
    std::string favourites;
    for (const std::string& id : viewer.favourites) {
        favourites += (favourites.empty() ? "" : " ") + id;
    }
    return fillTemplate(catalogueTemplate_, {{"q", escapeMarkup(preset.text)},
                                             {"language", escapeMarkup(preset.language)},
                                             {"category", escapeMarkup(preset.category)},
                                             {"favourites", escapeMarkup(favourites)},
                                             {"signedin", viewer.account ? "1" : ""}});
}

std::string SitePages::bundledPicks(const std::vector<const FontRecord*>& fonts,
                                    const Viewer& viewer) const {
    if (fonts.empty()) {
        return "";
    }
    return "<section class=\"bundled\"><h2>随程序附带 <span>" + std::to_string(fonts.size()) +
           " 款 · 无需联网即可安装</span></h2>" + fontGrid(fonts, viewer) + "</section>";
}

std::string SitePages::fontSection(std::string_view section, const Viewer& viewer) const {
    const SectionText& text = sectionText(section);
    const std::vector<const FontRecord*> fonts = catalogue_.section(text.section);
    return render(
        {std::string(text.key), std::string(sectionTitle(text.section)),
         fontFaces(fonts) + std::string(kCatalogueScript),
         pageHeading(sectionTitle(text.section), text.lead, kFamilyCount) + sectionChips(text.key) +
             familyCatalogue({"", std::string(text.language), std::string(text.category)}, viewer) +
             bundledPicks(fonts, viewer)});
}

std::string SitePages::searchResults(std::string_view text, const Viewer& viewer) const {
    const std::vector<const FontRecord*> fonts = catalogue_.search(text);
    const std::string quoted = "“" + escapeMarkup(text) + "”";
    std::string content = pageHeading("搜索结果", "关键词 " + quoted, kFamilyCount);
    content += familyCatalogue({std::string(text), "", ""}, viewer);
    content += bundledPicks(fonts, viewer);
    return render({"search", "搜索：" + std::string(text),
                   fontFaces(fonts) + std::string(kCatalogueScript), content});
}

std::string SitePages::family(std::string_view id, const Viewer& viewer) const {
    return render(
        {"family", "字体详情", std::string(kCatalogueScript),
         "<section class=\"family-page\" data-family-page=\"" + escapeMarkup(id) +
             "\" data-favourite=\"" + (viewer.favourites.count(std::string(id)) != 0 ? "1" : "") +
             "\"><p class=\"family-page__status\" data-family-status>正在读取字体信息…</p>"
             "</section>"});
}

std::string SitePages::favourites(const Viewer& viewer) const {
    if (!viewer.account) {
        return render({"favourites", "我的收藏", "",
                       pageHeading("我的收藏", "把喜欢的字体收进来，随时回来安装。", "") +
                           "<section class=\"empty-state\"><div class=\"empty-state__icon\">" +
                           std::string(kHeartIcon) +
                           "</div><h2>登录后查看收藏</h2><p>收藏会跟随账号保存在本机的字库中。</p>"
                           "<a class=\"button button--primary\" data-command=\"nlogin\" href=\"" +
                           link(kPersonalCentrePath) + "\">登录 / 注册</a></section>"});
    }
    std::vector<const FontRecord*> fonts;
    for (const FontRecord& font : catalogue_.fonts()) {
        if (viewer.favourites.count(font.id) != 0) {
            fonts.push_back(&font);
        }
    }
    // The rest are families of the sources, which catalogue.js draws from the index.
    std::string families;
    for (const std::string& id : viewer.favourites) {
        if (catalogue_.find(id) == nullptr) {
            families += (families.empty() ? "" : " ") + id;
        }
    }
    const std::size_t count = viewer.favourites.size();
    std::string content = pageHeading(
        "我的收藏", escapeMarkup(viewer.account->name) + " 收藏的字体", countText(count));
    content += "<section class=\"empty-state\"" + std::string(count == 0 ? "" : " hidden") +
               " data-empty-favourites><div class=\"empty-state__icon\">" +
               std::string(kHeartIcon) +
               "</div><h2>还没有收藏字体</h2><p>在字体卡片上点击心形按钮即可收藏。</p>"
               "<a class=\"button button--primary\" data-command=\"ngohome\" href=\"" +
               link(kAllFontsPath) + "\">去看看全部字体</a></section>";
    content += "<div class=\"family-grid family-grid--plain\" data-favourite-families=\"" +
               escapeMarkup(families) + "\"></div>";
    content += fontGrid(fonts, viewer);
    return render(
        {"favourites", "我的收藏", fontFaces(fonts) + std::string(kCatalogueScript), content});
}

}  // namespace zandrel::catalogue
