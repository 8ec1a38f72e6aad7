#include <fstream>
#include <sstream>
#include <stdexcept>

#include "catalogue/html.h"
#include "catalogue/site_pages.h"
#include "common/text_join.h"

namespace zandrel::catalogue {
namespace {

std::string readTemplate(const std::string& folder, const std::string& name) {
    std::ifstream in(folder + "/" + name);
    if (!in) {
        throw std::runtime_error("cannot read the page template " + folder + "/" + name);
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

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

SitePages::SitePages(const FontCatalogue& catalogue, const std::string& templateFolder,
                     Origins origins, const std::vector<std::string>& sourceTitles)
    : catalogue_(catalogue),
      origins_(std::move(origins)),
      sources_(escapeMarkup(joinWith(sourceTitles, "、"))),
      layout_(readTemplate(templateFolder, "layout.html")),
      management_(readTemplate(templateFolder, "guanli.html")),
      settings_(readTemplate(templateFolder, "shezhi.html")),
      submission_(readTemplate(templateFolder, "tougao.html")),
      resources_(readTemplate(templateFolder, "ziyuan.html")),
      catalogueTemplate_(readTemplate(templateFolder, "jiazu.html")) {}

std::string SitePages::link(std::string_view path) const {
    return escapeMarkup(origins_.catalogue + std::string(path));
}

std::string SitePages::navigation(std::string_view current) const {
    std::string nav;
    for (const NavItem& item : kNavigation) {
        nav += "<a href=\"" + link(item.path) + "\"" +
               (item.key == current ? " class=\"is-current\" aria-current=\"page\"" : "") + ">" +
               std::string(item.label) + "</a>";
    }
    return nav;
}

std::string SitePages::render(const Page& page) const {
    return fillTemplate(layout_, {{"title", escapeMarkup(page.title)},
                                  {"page", escapeMarkup(page.key)},
                                  {"head", page.head},
                                  {"home", link(kAllFontsPath)},
                                  {"nav", navigation(page.key)},
                                  {"sources", sources_},
                                  {"content", page.content}});
}

std::string SitePages::notFound() const {
    return render({"missing", "页面不存在", "",
                   "<section class=\"empty-state empty-state--page\">"
                   "<div class=\"empty-state__mark\">404</div>"
                   "<h1>页面不存在</h1><p>这个地址没有对应的页面，可能已被移动或删除。</p>"
                   "<a class=\"button button--primary\" data-command=\"ngohome\" href=\"" +
                       link(kAllFontsPath) + "\">返回全部字体</a></section>"});
}

std::string SitePages::management() const {
    return render({"management", "字体管理", "", management_});
}

std::string SitePages::settings() const {
    return render({"settings", "软件设置", "", settings_});
}

std::string SitePages::submission(const SubmissionNotice& notice) const {
    using Kind = SubmissionNotice::Kind;
    std::string text;
    if (notice.kind == Kind::Incomplete) {
        text = "<p class=\"notice notice--error\">请填写字体名称和授权方式。</p>";
    } else if (notice.kind == Kind::Saved) {
        text = "<p class=\"notice notice--success\">感谢投稿！“" + escapeMarkup(notice.fontName) +
               "”已登记，编号 " + std::to_string(notice.number) +
               "。字库维护者审核授权后会将它收录。</p>";
    } else if (notice.kind == Kind::Unsaved) {
        text = "<p class=\"notice notice--error\">投稿暂时无法保存，请稍后再试。</p>";
    }
    return render({"submission", "字体投稿", "", fillTemplate(submission_, {{"notice", text}})});
}

std::string SitePages::resources() const {
    return render({"resources", "推荐资源", "", resources_});
}

}  // namespace zandrel::catalogue
