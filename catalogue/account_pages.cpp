/*
 * Builds the HTML of two pages, the personal centre and the login page, as body fragments handed
 * to render, whose result is the finished page. Each page has two forms, chosen by whether the
 * view carries an account or a signed-in name. Nothing is looked up or stored here: the views
 * bring the data, and the links and POST forms lead to the addresses that act. Names, referral ids
 * and error messages pass through escapeMarkup before they join the markup.
 */
#include <ctime>

#include "catalogue/html.h"
#include "catalogue/site_pages.h"
#include "common/ascii_case.h"

// The personal centre on the catalogue and the login page of the login service.
namespace zandrel::catalogue {
namespace {

// Uses the server's local time zone, so an account made shortly before midnight UTC may show the
// next day's date.
std::string dateOf(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&time, &local);
    char text[32];
    // With a four-digit year the text takes 22 bytes, since each of the three Chinese characters
    // is 3 bytes in UTF-8; with its closing zero it fits the 32.
    std::strftime(text, sizeof text, "%Y 年 %m 月 %d 日", &local);
    return text;
}

// The first character of a name, whole (a name may start with a Chinese character).
std::string initialOf(std::string_view name) {
    // front() on an empty view is undefined, so an empty name is answered before its first byte is
    // read.
    if (name.empty()) {
        return "?";
    }
    const auto lead = static_cast<unsigned char>(name.front());
    // The lead byte tells the length of a UTF-8 character: 李 starts with 0xE6, which is below
    // 0xF0, so 3 bytes are taken. substr stops at the end of a shorter name.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::string initial(name.substr(0, length));
    // Only a single ASCII byte is raised, so "anna" gives "A"; bytes of a longer character must
    // stay as they are.
    if (length == 1) {
        initial[0] = asciiUpper(initial[0]);
    }
    return initial;
}

}  // namespace

// ticketRefused matters only to a viewer without an account; a signed-in one gets the profile with
// no notice.
std::string SitePages::personalCentre(const Viewer& viewer, bool ticketRefused) const {
    if (!viewer.account) {
        const std::string notice =
            ticketRefused ? "<p class=\"notice notice--warning\">登录已过期，请重新登录。</p>" : "";
        return render(
            {"personal", "个人中心", "",
             "<section class=\"welcome\"><div class=\"welcome__card\">" + notice +
                 "<h1>欢迎来到 Zandrel 字库</h1><p "
                 "class=\"welcome__lead\">登录后可以收藏喜欢的字体，"
                 "在“我的收藏”里随时找到它们。</p><a class=\"button button--primary "
                 "button--large\" data-login-link href=\"" +
                 escapeMarkup(origins_.login) +
                 "/denglu\">登录 / 注册</a><p "
                 "class=\"welcome__hint\">账号只保存在本机，无需邮箱或手机号。</p>"
                 "<p class=\"referral\" data-referral-line hidden>推荐人 ID：<span "
                 "data-referral></span></p></div><ul class=\"benefits\"><li><b>收藏字体</b>"
                 "<span>一键收藏，下次打开仍在。</span></li><li><b>本机账号</b><span>"
                 "数据保存在本机，离线可用。</span></li><li><b>免费可商用</b><span>"
                 "所有字体均附带授权文件。</span></li></ul></section>"});
    }
    const Account& account = *viewer.account;
    // Escaped here already, so the markup below inserts it as it is; escaping it there again would
    // show the entities as text.
    const std::string referral = account.referral.empty() ? "无" : escapeMarkup(account.referral);
    return render(
        {"personal", "个人中心", "",
         "<section class=\"profile\"><div class=\"profile__card\"><div class=\"profile__avatar\">" +
             escapeMarkup(initialOf(account.name)) + "</div><div class=\"profile__who\"><h1>" +
             escapeMarkup(account.name) + "</h1><p>本地账号 · 注册于 " + dateOf(account.created) +
             "</p><p>推荐人 ID：" + referral +
             "</p></div><form method=\"post\" action=\"/tuichu\"><button class=\"button\" "
             "type=\"submit\">退出登录</button></form></div><div class=\"profile__links\"><a "
             "href=\"" +
             link(kFavouritesPath) + "\"><b>" + std::to_string(viewer.favourites.size()) +
             "</b><span>我的收藏</span></a><a href=\"" + link(kManagementPath) +
             "\"><b>管理</b><span>已安装的字体</span></a><a href=\"" + link(kSettingsPath) +
             "\"><b>设置</b><span>托盘与开机启动</span></a><a href=\"" + link(kSubmissionPath) +
             "\"><b>投稿</b><span>分享你的字体</span></a></div></section>"});
}

// A signed-in name takes precedence: the view's error, name and referral are then left out of the
// page.
std::string SitePages::login(const LoginView& view) const {
    std::string panel;
    if (view.signedInAs) {
        panel += "<div class=\"login__continue\"><p>你已登录为 <b>" +
                 escapeMarkup(*view.signedInAs) +
                 "</b></p><form method=\"post\" action=\"/denglu/jixu\"><button class=\"button "
                 "button--primary button--block\" type=\"submit\">以此账号继续</button></form>"
                 "<form method=\"post\" action=\"/denglu/huanhao\"><button class=\"button "
                 "button--text\" type=\"submit\">换个账号</button></form></div>";
    } else {
        const std::string error = view.error.empty() ? ""
                                                     : "<p class=\"notice notice--error\">" +
                                                           escapeMarkup(view.error) + "</p>";
        // After a refused attempt the name is filled in again, while the password field carries no
        // value, so a password is not sent back in the page. The hidden field takes the referral
        // id along with the post.
        panel += "<form class=\"login__form\" method=\"post\" action=\"/denglu\"><h1>登录</h1>" +
                 error +
                 "<label>用户名<input name=\"yonghu\" maxlength=\"20\" autocomplete=\"username\" "
                 "required value=\"" +
                 escapeMarkup(view.name) +
                 "\"></label><label>密码<input name=\"mima\" type=\"password\" minlength=\"6\" "
                 "autocomplete=\"current-password\" required></label><input type=\"hidden\" "
                 "name=\"kxun\" value=\"" +
                 escapeMarkup(view.referral) +
                 "\"><button class=\"button button--primary button--block\" "
                 "type=\"submit\">登录</button><p "
                 "class=\"login__hint\">第一次使用的用户名会自动注册为本地账号。</p></form>";
    }
    return render(
        {"login", "登录", "",
         "<section class=\"login\"><div class=\"login__aside\"><h2>Zandrel 通行证</h2><p>一个账号，"
         "收藏你喜欢的每一款字体。</p><ul><li>收藏字体，随时找回</li><li>账号只保存在本机</li>"
         "<li>无需邮箱，无需手机号</li></ul></div><div class=\"login__panel\">" +
             panel + "<a class=\"login__back\" href=\"" + link(kPersonalCentrePath) +
             "\">← 返回字库</a></div></section>"});
}

}  // namespace zandrel::catalogue
