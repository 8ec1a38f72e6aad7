#pragma once

#include <string>
#include <string_view>

namespace zandrel::catalogue::sources {

struct PackageLicence {
    std::string name;  // "OFL-1.1", "GPL-2+ with font exception"; "" when not told
    std::string text;  // the copyright and licence that cover the font
};

// The licence of one font file of a package, read from its copyright file: in a
// machine-readable file the last Files: paragraph that names the font (the packaging's
// own debian/* paragraphs never do), its text from the paragraph or the stand-alone
// License: paragraph of that name; any other file is given whole, its name guessed from
// the well-known licence titles it holds.
PackageLicence licenceOfFont(std::string_view copyrightText, std::string_view fontFileName);

}  // namespace zandrel::catalogue::sources
