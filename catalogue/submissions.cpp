/*
 * Appends font submissions to a tab-separated file in the given folder and numbers them by line.
 * add holds the lock while it counts the lines and writes the next one, so threads sharing one
 * object get different numbers. The count works only because field keeps line breaks out of the
 * text.
 */
#include "catalogue/submissions.h"

#include <ctime>
#include <fstream>

namespace zandrel::catalogue {
namespace {

constexpr std::size_t kFieldBytes = 200;
constexpr std::size_t kNoteBytes = 2000;
constexpr char kFile[] = "tougao.tsv";

// One field of a line: no tabs or line breaks, and cut at a sane length (at a character
// boundary, so the text stays valid UTF-8).
std::string field(const std::string& text, std::size_t maxBytes) {
    std::string out;
    for (const char c : text) {
        out += (c == '\t' || c == '\n' || c == '\r' || c == '\0') ? ' ' : c;
    }
    if (out.size() > maxBytes) {
        std::size_t cut = maxBytes;
        // With maxBytes 200 and a three-byte character at bytes 199 to 201, out[200] is a
        // continuation byte, so cut steps back to 199 and the whole character goes.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        out.resize(cut);
    }
    return out;
}

}  // namespace

int Submissions::add(const Submission& submission) {
    std::lock_guard guard(lock_);
    const std::string path = folder_ + "/" + kFile;
    int count = 0;
    {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            ++count;
        }
    }
    std::ofstream out(path, std::ios::app);
    out << std::time(nullptr) << '\t' << field(submission.account, kFieldBytes) << '\t'
        << field(submission.fontName, kFieldBytes) << '\t'
        << field(submission.designer, kFieldBytes) << '\t' << field(submission.licence, kFieldBytes)
        << '\t' << field(submission.link, kFieldBytes) << '\t'
        << field(submission.contact, kFieldBytes) << '\t' << field(submission.note, kNoteBytes)
        << '\n';
    // Flushing here brings a failed open or write to light before a number is given.
    return out.flush() ? count + 1 : 0;
}

}  // namespace zandrel::catalogue
