/*
 * Checks text lookup and placeholder filling against one process-wide table, which SetTranslations
 * replaces as a whole and Tr and TrFormat read. Tests that install a table finish by setting null,
 * so entries do not leak into the next test.
 */
#include "foundation/translations.h"

#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qv {
namespace {

TEST(Translations, LookupFallsBackForMissingEmptyAndNonObject) {
    SetTranslations({{"a.full", "Voll"}, {"a.empty", ""}, {"a.number", 5}});
    EXPECT_EQ(Tr("a.full", "Full"), "Voll");
    EXPECT_EQ(Tr("a.empty", "Empty"), "Empty");
    EXPECT_EQ(Tr("a.number", "Number"), "Number");
    EXPECT_EQ(Tr("a.missing", nullptr), "");
    // An array that merely contains the key is no table, so the lookup falls back.
    SetTranslations(nlohmann::json::array({"a.full"}));
    EXPECT_EQ(Tr("a.full", "Full"), "Full");
    SetTranslations(nullptr);
}

TEST(Translations, FormatInsertsEachValueOnce) {
    SetTranslations(nullptr);
    // The value contains its own placeholder; scanning resumes after the inserted text, otherwise
    // this would never end.
    EXPECT_EQ(TrFormat("err.cannotOpenFile", "Cannot open the file: {path}", {{"path", "/x/{path}"}}),
              "Cannot open the file: /x/{path}");
    EXPECT_EQ(TrFormat("k", "{n} of {code}: {n}", {{"n", "3"}}), "3 of {code}: 3");
    // A later pair scans values inserted before it.
    EXPECT_EQ(TrFormat("k", "{title}", {{"title", "{error}"}, {"error", "boom"}}), "boom");
    // Printf directives in a text from the page are plain text.
    SetTranslations({{"k", "%s%n {n}"}});
    EXPECT_EQ(TrFormat("k", "x", {{"n", "1"}}), "%s%n 1");
    SetTranslations(nullptr);
}

TEST(Translations, SwapWhileReading) {
    std::thread writer([] {
        for (int i = 0; i < 2000; ++i) SetTranslations({{"k", i % 2 ? "one" : "two"}});
    });
    for (int i = 0; i < 2000; ++i) {
        // The reader must see one whole text or the other; the fallback is allowed because it may
        // run before the first swap.
        std::string text = Tr("k", "fallback");
        ASSERT_TRUE(text == "one" || text == "two" || text == "fallback") << text;
    }
    writer.join();
    SetTranslations(nullptr);
}

}  // namespace
}  // namespace qv
