#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel::catalogue::sources {

// The families that @expo-google-fonts/dev exports, one constant per style
// (`export const ValleySans_400Regular`): family key -> its styles ("Regular",
// "Bold Italic"), in the package's order. The registry has no search; this is its list.
using DevIndex = std::map<std::string, std::vector<std::string>, std::less<>>;

// The index read from the package's index.d.ts (or index.js); lines of other shapes are
// passed over.
DevIndex readDevIndex(std::string_view declarations);

// The package a family key names by the generator's rule: its words apart, in lower case
// (`ValleySans` -> "valley-sans", `GothicA1` -> "gothic-a1"). The snapshot knows the
// exceptions (`ZCOOLKuaiLe` is zcool-kuaile); a family it lacks is taken by this rule.
std::string packageOfKey(std::string_view key);
// The key's words as a family name ("Valley Sans").
std::string nameOfKey(std::string_view key);

}  // namespace zandrel::catalogue::sources
