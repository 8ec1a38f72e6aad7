/*
 * Translates between Category values and their filter names through one table, read forwards by
 * one function and backwards by the other, so both directions agree on each row.
 */
#include "catalogue/sources/catalogue_source.h"

namespace zandrel::catalogue::sources {
namespace {

struct CategoryName {
    Category category;
    std::string_view name;
};
constexpr CategoryName kCategoryNames[] = {
    {Category::Unknown, ""},
    {Category::Serif, "serif"},
    {Category::Sans, "sans"},
    {Category::Monospace, "monospace"},
    {Category::Handwriting, "handwriting"},
    {Category::Display, "display"},
    {Category::Icons, "icons"},
};

}  // namespace

std::string_view categoryName(Category category) {
    for (const CategoryName& entry : kCategoryNames) {
        if (entry.category == category) {
            return entry.name;
        }
    }
    return "";
}

Category categoryFromName(std::string_view name) {
    for (const CategoryName& entry : kCategoryNames) {
        if (entry.name == name) {
            return entry.category;
        }
    }
    // The comparison is exact, so a name outside the table, such as "Serif" with a capital, ends
    // here.
    return Category::Unknown;
}

}  // namespace zandrel::catalogue::sources
