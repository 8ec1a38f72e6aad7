/*
 * Builds the catalogue pages by filling templates from the inside out: cards into a grid, the grid
 * into the bundled picks or the favourites, and those with their heading into render. A page that
 * lists fonts picks them once and uses that list for both the font faces and the cards, so a card
 * shown has its face declared. The families of the sources are not drawn here; the page carries
 * the preset or the ids that catalogue.js starts from.
 */
#include "catalogue/html.h"
#include "catalogue/site_pages.h"

// The pages that show fonts as cards: the sections, the search results and the favourites.
namespace zandrel::catalogue {
namespace {

// section is the name the font records use and key the one that marks the current tab; they differ
// for the whole catalogue, whose section is empty and whose key is "all".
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

// The entry for all fonts has to stay first, because sectionText falls back to it; the order here
// is also the order of the chips.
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

// An unknown section gets the entry for all fonts, so the page shows the whole catalogue instead
// of failing.
const SectionText& sectionText(std::string_view section) {
    for (const SectionText& text : kSections) {
        if (text.section == section) {
            return text;
        }
    }
    return kSections[0];
}

}  // namespace

std::string SitePages::fontFaces(const std::vector<const FontRecord*>& fonts) const {
    std::string rules;
    for (const FontRecord* font : fonts) {
        // Ids and file names are checked when the manifest is read: [a-z0-9-] and plain names.
        rules += fill("parts/font_face", {{"id", font->id}, {"preview", font->preview}});
    }
    return fill("parts/font_faces", {{"rules", rules}});
}

// Plain text from the record is escaped here before it goes to fill, while pieces that fill has
// already made (preview, heart, weights) go in as markup; escaping those would show their tags on
// the page.
std::string SitePages::fontCard(const FontRecord& font, bool favourite) const {
    const std::string id = escapeMarkup(font.id);
    // The icon sample is given the count of icons itself, so the character count further down
    // stays empty for this section.
    const bool icons = font.section == "ico";
    const std::string preview =
        icons ? fill("parts/icon_sample", {{"id", id},
                                           {"sample", escapeMarkup(font.sample)},
                                           {"icons", formatCount(font.characters)}})
              : fill("parts/font_sample", {{"id", id},
                                           {"sample", escapeMarkup(font.sample)},
                                           {"text", escapeMarkup(font.sampleText)}});
    const std::string weights =
        font.fontFiles.size() > 1
            ? fill("parts/font_weights", {{"count", std::to_string(font.fontFiles.size())}})
            : "";
    return fill("parts/font_card",
                {{"id", id},
                 {"name", escapeMarkup(font.name)},
                 {"preview", preview},
                 {"favourite", favourite ? "true" : "false"},
                 {"heart", fill("parts/heart_icon")},
                 {"latin", escapeMarkup(font.latinName)},
                 {"format", escapeMarkup(font.format)},
                 {"characters", icons ? "" : " · " + formatCount(font.characters) + " 字符"},
                 {"description", escapeMarkup(font.description)},
                 {"licence", escapeMarkup(font.licence)},
                 {"size", formatBytes(font.archiveBytes)},
                 {"weights", weights},
                 {"archive", escapeMarkup(font.archive)},
                 {"files", escapeMarkup(font.fontFileList())}});
}

std::string SitePages::fontGrid(const std::vector<const FontRecord*>& fonts,
                                const Viewer& viewer) const {
    std::string cards;
    for (const FontRecord* font : fonts) {
        cards += fontCard(*font, viewer.favourites.count(font->id) != 0);
    }
    return fill("parts/font_grid", {{"cards", cards}});
}

// Keys are compared, so current has to be a key such as "all", not the empty section name that
// stands for the same tab.
std::string SitePages::sectionChips(std::string_view current) const {
    std::string chips;
    for (const SectionText& text : kSections) {
        chips += fill("parts/chip", {{"current", text.key == current ? " is-current" : ""},
                                     {"href", link(text.path)},
                                     {"label", std::string(text.chip)}});
    }
    return fill("parts/section_chips", {{"chips", chips}});
}

// Title, lead and count go in as finished markup and are not escaped here; a caller that puts a
// search text or an account name into them has to escape it first.
std::string SitePages::pageHeading(std::string_view title, std::string_view lead,
                                   std::string_view count) const {
    return fill("parts/page_heading", {{"title", std::string(title)},
                                       {"lead", std::string(lead)},
                                       {"count", std::string(count)}});
}

// The catalogue of the sources (catalogue.js draws it), with the tab's or the search's preset,
// and below it the bundled picks that match, which install without any source.
std::string SitePages::familyCatalogue(const CataloguePreset& preset, const Viewer& viewer) const {
    std::string favourites;
    for (const std::string& id : viewer.favourites) {
        favourites += (favourites.empty() ? "" : " ") + id;
    }
    // The preset comes in as plain text and is escaped here, unlike the texts of pageHeading, so a
    // caller that escaped it too would do it twice.
    return fill("jiazu", {{"q", escapeMarkup(preset.text)},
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
    return fill("parts/bundled_picks",
                {{"count", std::to_string(fonts.size())}, {"grid", fontGrid(fonts, viewer)}});
}

std::string SitePages::fontSection(std::string_view section, const Viewer& viewer) const {
    const SectionText& text = sectionText(section);
    // From here on text.section is used, not section: for an unknown name it is "", so the fonts,
    // the title and the chip agree on the whole catalogue.
    const std::vector<const FontRecord*> fonts = catalogue_.section(text.section);
    return render(
        {std::string(text.key), std::string(sectionTitle(text.section)),
         fontFaces(fonts) + fill("parts/catalogue_script"),
         pageHeading(sectionTitle(text.section), text.lead, fill("parts/family_count")) +
             sectionChips(text.key) +
             familyCatalogue({"", std::string(text.language), std::string(text.category)}, viewer) +
             bundledPicks(fonts, viewer)});
}

std::string SitePages::searchResults(std::string_view text, const Viewer& viewer) const {
    const std::vector<const FontRecord*> fonts = catalogue_.search(text);
    // Escaped for the heading; the search above and the preset below need the words as typed.
    const std::string quoted = "“" + escapeMarkup(text) + "”";
    std::string content = pageHeading("搜索结果", "关键词 " + quoted, fill("parts/family_count"));
    content += familyCatalogue({std::string(text), "", ""}, viewer);
    content += bundledPicks(fonts, viewer);
    return render({"search", "搜索：" + std::string(text),
                   fontFaces(fonts) + fill("parts/catalogue_script"), content});
}

// Makes no lookup in the catalogue, so an id it does not hold gets the page too, with the id
// filled in.
std::string SitePages::family(std::string_view id, const Viewer& viewer) const {
    return render(
        {"family", "字体详情", fill("parts/catalogue_script"),
         fill("parts/family_page",
              {{"id", escapeMarkup(id)},
               {"favourite", viewer.favourites.count(std::string(id)) != 0 ? "1" : ""}})});
}

std::string SitePages::favourites(const Viewer& viewer) const {
    // Has to come first: the heading further down reads viewer.account->name, which needs an
    // account.
    if (!viewer.account) {
        return render(
            {"favourites", "我的收藏", "",
             fill("parts/favourites_signed_out",
                  {{"heading", pageHeading("我的收藏", "把喜欢的字体收进来，随时回来安装。", "")},
                   {"heart", fill("parts/heart_icon")},
                   {"login", link(kPersonalCentrePath)}})});
    }
    // Walking the catalogue rather than the favourites gives the cards the catalogue's order and
    // passes over ids it does not hold. The pointers refer to the catalogue's own records, not to
    // copies.
    std::vector<const FontRecord*> fonts;
    for (const FontRecord& font : catalogue_.fonts()) {
        if (viewer.favourites.count(font.id) != 0) {
            fonts.push_back(&font);
        }
    }
    // The rest are families of the sources, which catalogue.js draws from the index.
    std::string families;
    // With three favourites of which two are bundled, the grid gets two cards and this string the
    // third id, so a favourite goes one way or the other, not both.
    for (const std::string& id : viewer.favourites) {
        if (catalogue_.find(id) == nullptr) {
            families += (families.empty() ? "" : " ") + id;
        }
    }
    // Counts both kinds, so the heading can name more fonts than the grid shows.
    const std::size_t count = viewer.favourites.size();
    const std::string heading =
        pageHeading("我的收藏", escapeMarkup(viewer.account->name) + " 收藏的字体",
                    fill("parts/font_count", {{"count", std::to_string(count)}}));
    return render({"favourites", "我的收藏", fontFaces(fonts) + fill("parts/catalogue_script"),
                   fill("parts/favourites", {{"heading", heading},
                                             {"hidden", count == 0 ? "" : "hidden"},
                                             {"heart", fill("parts/heart_icon")},
                                             {"home", link(kAllFontsPath)},
                                             {"families", escapeMarkup(families)},
                                             {"grid", fontGrid(fonts, viewer)}})});
}

}  // namespace zandrel::catalogue
