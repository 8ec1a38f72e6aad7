#include "app/shell/page_call.h"

namespace zandrel::shell {

std::string QuoteScriptText(const std::string& text) {
    std::string quoted = "'";
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\':
                quoted += "\\\\";
                break;
            case '\'':
                quoted += "\\'";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\n':
                quoted += "\\n";
                break;
            default:
                // U+2028 and U+2029 end a line inside a script string literal.
                if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                    (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
                    quoted += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                    i += 2;
                } else {
                    quoted += c;
                }
        }
    }
    quoted += '\'';
    return quoted;
}

std::string BuildPageCall(const std::string& function, const std::vector<std::string>& args) {
    std::string script = "javascript:" + function + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) {
            script += ',';
        }
        script += QuoteScriptText(args[i]);
    }
    script += ")";
    return script;
}

}  // namespace zandrel::shell
