/*
 * Turns desktop entries into file text and back, and writes, reads or deletes the files. On
 * writing, a value passes through the escapes of its own key and then through the string escapes
 * of the format; reading undoes these layers in the opposite order, so the two sides must change
 * together. An autostart write first takes the switch lines out of the file it is about to replace
 * and appends them to the new text. No state is kept between calls, and file errors reach the
 * caller through an error_code.
 */
#include "platform/desktop_entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "common/files.h"
#include "common/text_pieces.h"

namespace zandrel::platform {
namespace {

constexpr std::string_view kGroupHeader = "[Desktop Entry]";

// One such character anywhere makes quoteExecArgument() quote the whole argument. A percent sign
// is not in the list, as doublePercent() deals with it when the entry is formatted.
bool isExecReserved(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '"':
        case '\'':
        case '\\':
        case '>':
        case '<':
        case '~':
        case '|':
        case '&':
        case ';':
        case '$':
        case '*':
        case '?':
        case '#':
        case '(':
        case ')':
        case '`':
            return true;
        default:
            return false;
    }
}

// The string escapes of the format. Spaces are escaped only at the ends of the value,
// where readers would trim them; Exec lines stay readable.
std::string escapeValue(std::string_view value) {
    std::string escaped;
    escaped.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case ' ':
                // A blank at either end must survive the trimming in nextLine() and
                // readDesktopEntry(): " a b" is written as "\sa b".
                escaped += i == 0 || i + 1 == value.size() ? "\\s" : " ";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// Works from left to right in pairs, so an escaped backslash is used up before the character after
// it is looked at: \\s gives \s, not a backslash and a blank. A lone backslash at the end of the
// value is kept.
std::string unescapeValue(std::string_view value) {
    std::string plain;
    plain.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            plain += value[i];
            continue;
        }
        switch (value[i + 1]) {
            case 's':
                plain += ' ';
                break;
            case 'n':
                plain += '\n';
                break;
            case 't':
                plain += '\t';
                break;
            case 'r':
                plain += '\r';
                break;
            case '\\':
                plain += '\\';
                break;
            default:
                // Not an escape of the format: keep it as written.
                plain += value[i];
                plain += value[i + 1];
        }
        // Skips the second character of the pair, which has been dealt with above.
        ++i;
    }
    return plain;
}

// What surrounds keys, values and lines without being part of them.
constexpr std::string_view kBlanks = " \t";

// Takes the next line off the text, without its line end and surrounding blanks.
bool nextLine(std::string_view& rest, std::string_view& line) {
    // Both views point into the caller's text, which must outlive them. A last line without a line
    // end is still returned, and an empty line gives true with an empty view, so only the return
    // value tells the end.
    if (rest.empty()) {
        return false;
    }
    const size_t end = rest.find('\n');
    line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    line = trimmed(line, kBlanks);
    return true;
}

// The comparison is exact: a value such as "True" is neither true nor false here and leaves the
// entry's hidden flag as it was.
bool isTrue(std::string_view value) {
    return value == "true" || value == "1";
}
bool isFalse(std::string_view value) {
    return value == "false" || value == "0";
}

// A literal '%' is "%%" in Exec, where a single one starts a field code.
std::string doublePercent(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '%') {
            out += '%';
        }
    }
    return out;
}

// Reverses doublePercent(): "100%%" becomes "100%", and "%%%" becomes "%%". A single percent sign
// stays as it is.
std::string singlePercent(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
        }
    }
    return out;
}

// Escaping turns a line break inside the value into \n, so a value cannot start a line or a group
// of its own.
void addLine(std::string& content, std::string_view key, std::string_view value) {
    content += key;
    content += '=';
    content += escapeValue(value);
    content += '\n';
}

}  // namespace

// An empty argument becomes "" so that it still counts as an argument. Inside the quotes four
// characters also take a backslash: a$b becomes "a\$b". This is the Exec layer only; escapeValue()
// doubles that backslash again when the entry is written.
std::string quoteExecArgument(const std::string& argument) {
    bool quote = argument.empty();
    for (const char c : argument) {
        quote = quote || isExecReserved(c);
    }
    std::string result;
    if (quote) {
        result += '"';
    }
    for (const char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            result += '\\';
        }
        result += c;
    }
    if (quote) {
        result += '"';
    }
    return result;
}

std::string execCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const auto& argument : arguments) {
        // Even an empty argument adds two quote characters, so the line is empty only before the
        // first argument.
        if (!line.empty()) {
            line += ' ';
        }
        line += quoteExecArgument(argument);
    }
    return line;
}

namespace {

std::string formatEntry(const DesktopEntry& entry) {
    std::string content;
    content += kGroupHeader;
    content += "\nType=Application\nVersion=1.0\n";
    addLine(content, "Name", entry.name);
    // Percent signs are doubled before addLine() escapes the value; readDesktopEntry() unescapes
    // first and then halves them.
    addLine(content, "Exec", doublePercent(entry.exec));
    if (!entry.icon.empty()) {
        addLine(content, "Icon", entry.icon);
    }
    if (!entry.comment.empty()) {
        addLine(content, "Comment", entry.comment);
    }
    if (!entry.workingDirectory.empty()) {
        addLine(content, "Path", entry.workingDirectory);
    }
    content += "Terminal=false\n";
    if (entry.hidden) {
        content += "Hidden=true\n";
    }
    return content;
}

// The lines of the file's [Desktop Entry] group that switch an autostart entry.
std::string switchLines(const std::string& path) {
    // A file that cannot be read yields no switch lines, as on the first write of an entry.
    std::error_code ignored;
    const auto content = files::readWholeFile(path, ignored);
    std::string kept;
    bool inGroup = false;
    bool seen = false;
    std::string_view rest = content ? std::string_view(*content) : std::string_view();
    std::string_view line;
    while (nextLine(rest, line)) {
        if (!line.empty() && line.front() == '[') {
            // Only the first group with this header counts, as in readDesktopEntry(); any later
            // header ends it.
            inGroup = !seen && line == kGroupHeader;
            seen = seen || inGroup;
            continue;
        }
        const std::string_view key = trimmed(line.substr(0, line.find('=')), kBlanks);
        if (inGroup && (key == "Hidden" || key == "X-GNOME-Autostart-enabled")) {
            // The line is kept in its written form, still escaped, because it goes back into a
            // file without passing through addLine().
            kept += std::string(line) + "\n";
        }
    }
    return kept;
}

void writeContent(const std::string& path, const std::string& content, std::error_code& ec) {
    // Keep the mode of a replaced file: a desktop launcher the user marked executable
    // stays launchable.
    struct stat info {};
    // The mode has to be read before the file is replaced. Where stat() fails, as for a new file,
    // 0644 is used.
    const mode_t mode = ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
    files::writeFileAtomically(path, content, mode, ec);
}

}  // namespace

void writeDesktopEntry(const std::string& path, const DesktopEntry& entry, std::error_code& ec) {
    writeContent(path, formatEntry(entry), ec);
}

void writeAutostartEntry(const std::string& path, const DesktopEntry& entry, std::error_code& ec) {
    const std::string kept = switchLines(path);
    DesktopEntry written = entry;
    // Lines kept from the old file take precedence over the caller's flag: with an old
    // "Hidden=false", an entry passed as hidden is written without a second Hidden line.
    written.hidden = written.hidden && kept.empty();
    // The kept lines can simply be appended, since formatEntry() writes a single group and ends
    // with a line break.
    writeContent(path, formatEntry(written) + kept, ec);
}

std::optional<DesktopEntry> readDesktopEntry(const std::string& path, std::error_code& ec) {
    const auto content = files::readWholeFile(path, ec);
    if (!content) {
        return std::nullopt;
    }
    DesktopEntry entry;
    bool found = false;
    bool inGroup = false;
    std::string_view rest = *content;
    std::string_view line;
    while (nextLine(rest, line)) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            // Only the first [Desktop Entry] group counts; actions and others are skipped.
            inGroup = !found && line == kGroupHeader;
            found = found || inGroup;
            continue;
        }
        const size_t equals = line.find('=');
        if (!inGroup || equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = trimmed(line.substr(0, equals), kBlanks);
        // Trimming comes before unescaping, or a blank written as \s at an end of the value would
        // be lost.
        const std::string value = unescapeValue(trimmed(line.substr(equals + 1), kBlanks));
        if (key == "Name") {
            entry.name = value;
        } else if (key == "Exec") {
            entry.exec = singlePercent(value);
        } else if (key == "Icon") {
            entry.icon = value;
        } else if (key == "Comment") {
            entry.comment = value;
        } else if (key == "Path") {
            entry.workingDirectory = value;
        } else if (key == "Hidden") {
            // Either key can set the flag and neither clears it, so the order of the two lines
            // does not matter. For the text keys above, the last of several equal keys wins.
            entry.hidden = entry.hidden || isTrue(value);
        } else if (key == "X-GNOME-Autostart-enabled") {
            entry.hidden = entry.hidden || isFalse(value);
        }
        // Localized keys (Name[zh_CN]) and all others are not ours to read.
    }
    if (!found) {
        return std::nullopt;
    }
    return entry;
}

bool deleteDesktopEntry(const std::string& path, std::error_code& ec) {
    ec.clear();
    if (::unlink(path.c_str()) == 0) {
        return true;
    }
    // A missing file is not an error: the result is false with ec clear, while any other failure
    // gives false with ec set.
    if (errno != ENOENT) {
        ec = files::lastError();
    }
    return false;
}

}  // namespace zandrel::platform
