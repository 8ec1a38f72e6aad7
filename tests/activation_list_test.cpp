/*
 * Checks the names and the contents of activation list files: the shape of generated names, the
 * evenness of their characters, and the exact bytes written. The tests share no state, and the one
 * that writes does so below a temporary root.
 */
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>

#include "app/pipeline/activation_list.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;

TEST(ActivationList, NameIsFiveDigitsSixCapitalsAndTheExtension) {
    for (int i = 0; i < 100; ++i) {
        const std::string name = pipeline::newListName();
        // 5 digits + 6 capitals + 6 characters of extension = 17. Asserted, so the indexing below
        // stays inside the name.
        ASSERT_EQ(name.size(), 17u) << name;
        for (size_t position = 0; position < 11; ++position) {
            const char c = name[position];
            EXPECT_TRUE(position < 5 ? (c >= '0' && c <= '9') : (c >= 'A' && c <= 'Z')) << name;
        }
        EXPECT_EQ(name.substr(11), ".kxlis");
    }
}

TEST(ActivationList, EveryCharacterIsDrawnUniformly) {
    // The fixed seed repeats the same draws, so the result does not vary from run to run.
    std::mt19937_64 random(42);
    constexpr int kDraws = 26000;
    std::array<std::array<int, 26>, 11> counts{};
    for (int i = 0; i < kDraws; ++i) {
        const std::string name = pipeline::newListName(random);
        for (size_t position = 0; position < 11; ++position) {
            const char c = name[position];
            // Turns the character into its index: '7' counts under 7, 'C' under 2.
            ++counts[position][static_cast<size_t>(position < 5 ? c - '0' : c - 'A')];
        }
    }
    for (size_t position = 0; position < 11; ++position) {
        const int choices = position < 5 ? 10 : 26;
        // 26000 draws give 2600 for each digit and 1000 for each letter, with allowed deviations
        // of about 306 and 190.
        const double expected = double(kDraws) / choices;
        for (int value = 0; value < choices; ++value) {
            // Far outside six standard deviations only when the draw is biased.
            EXPECT_NEAR(counts[position][static_cast<size_t>(value)], expected,
                        6 * std::sqrt(expected))
                << "position " << position << " value " << value;
        }
    }
}

TEST(ActivationList, WritesThePathsJoinedAndNothingElse) {
    test::TempXdg xdg;
    const std::string path = xdg.root() + "/12345ABCDEF.kxlis";
    // The old content is longer than the new, so a write that did not truncate would leave a tail
    // of x.
    test::writeFile(path, std::string(1000, 'x'));
    std::error_code ec;
    pipeline::writeActivationList(path, {"/s/a.ttf", "/s/字体 b.otf", "/s/A.TTF"}, ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(test::readFile(path), "/s/a.ttf||/s/字体 b.otf||/s/A.TTF");

    // The folder does not exist and must not be created: the error is reported instead.
    pipeline::writeActivationList(xdg.root() + "/missing/x.kxlis", {"/a"}, ec);
    EXPECT_EQ(ec.value(), ENOENT);
}
