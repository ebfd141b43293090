// MIME types of file names: built-in types, the system's table asked once
// per extension, and the case rules of the cache's keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <cctype>
#include <unistd.h>

#include "zodWebServerHelpers.h"

using namespace zod;

namespace {

// Counts what the system's table is asked, answering from a small map that
// ignores case as the system's table does.
class TCountingCache : public TMIMETypeCache {
public:
    // Keys are lower case because the lookup lowers what it is asked before searching. A test may
    // add an entry between two calls to see whether the cache asks again.
    std::map<std::string, std::string> table{{".png", "image/png"}, {".svg", "image/svg+xml"}};
    // Counts per key as the cache passed it, before any lowering, so ".PNG" and ".Png" are counted
    // apart.
    std::map<std::string, int> asked;

protected:
    std::string SystemContentType(const UnicodeString& key) override {
        std::string k = key.toUtf8();
        ++asked[k];
        for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto it = table.find(k);
        return it == table.end() ? std::string() : it->second;
    }
};

TEST(MIMETypeCacheTest, BuiltInTypesNeedNoLookup) {
    TCountingCache cache;
    struct {
        const char* file;
        const char* type;
    } cases[] = {
        {"index.html", "text/html"}, {"old.htm", "text/html"},     {"readme.txt", "text/plain"},
        {"main.js", "text/javascript"}, {"app.css", "text/css"},  {"logo.png", "image/png"},
        {"photo.jpg", "image/jpeg"}, {"anim.gif", "image/gif"},   {"res/img/logo.png", "image/png"},
        {"res\\img.v2\\logo.png", "image/png"},
    };
    for (const auto& c : cases) EXPECT_EQ(cache.MIMEType(c.file), c.type) << c.file;
    // The fake table knows ".png" too, so the right type alone would not prove that the built-in
    // list answered; the empty count does.
    EXPECT_TRUE(cache.asked.empty());
}

TEST(MIMETypeCacheTest, UnknownTypesAreAskedOnceAndRemembered) {
    TCountingCache cache;
    EXPECT_EQ(cache.MIMEType("data.xyz"), cUnknownMIMEType);
    // The type becomes known only after the first miss. The next ".xyz" name still gets the
    // unknown type, which shows that misses are remembered as well as hits.
    cache.table[".xyz"] = "application/x-later";
    EXPECT_EQ(cache.MIMEType(UnicodeString(u"other.xyz")), cUnknownMIMEType);
    EXPECT_EQ(cache.asked[".xyz"], 1);

    EXPECT_EQ(cache.MIMEType("icon.svg"), "image/svg+xml");
    EXPECT_EQ(cache.MIMEType("icon.svg"), "image/svg+xml");
    EXPECT_EQ(cache.asked[".svg"], 1);
}

TEST(MIMETypeCacheTest, KeysKeepTheirCase) {
    TCountingCache cache;
    // ".PNG" is not the built-in ".png": the system's table is asked for it.
    EXPECT_EQ(cache.MIMEType("photo.PNG"), "image/png");
    EXPECT_EQ(cache.asked[".PNG"], 1);
    EXPECT_EQ(cache.MIMEType("Photo.Png"), "image/png");
    EXPECT_EQ(cache.asked[".Png"], 1);
    // Uses count() because operator[] would insert the key it looks for.
    EXPECT_EQ(cache.asked.count(".png"), 0u);
}

TEST(MIMETypeCacheTest, NamesWithoutExtension) {
    TCountingCache cache;
    EXPECT_EQ(cache.MIMEType("Makefile"), cUnknownMIMEType);
    EXPECT_EQ(cache.MIMEType("dir.d/Makefile"), cUnknownMIMEType);
    EXPECT_EQ(cache.MIMEType(""), cUnknownMIMEType);
    // The empty extension is a cache key like the others: "Makefile" and "" share it, yet the
    // table is asked for it once.
    EXPECT_EQ(cache.asked[""], 1);
    EXPECT_EQ(TMIMETypeCache::ExtractExtension(u"a.tar.gz"), UnicodeString(u".gz"));
    // A trailing dot is an extension of its own, ".", and not the empty one.
    EXPECT_EQ(TMIMETypeCache::ExtractExtension(u"name."), UnicodeString(u"."));
    EXPECT_EQ(cache.MIMEType("name."), cUnknownMIMEType);
}

TEST(MIMETypeCacheTest, ReadsTheSystemTableFile) {
    // The process id keeps test processes running side by side from writing the same file.
    auto file = std::filesystem::temp_directory_path() / ("zod-mime-" + std::to_string(::getpid()) + ".types");
    {
        // The inner scope closes the stream, so the whole table is on disk before the cache reads
        // it.
        std::ofstream out(file);
        out << "# comment line\n"
               "application/json\t\tjson map\n"
               "image/svg+xml svg svgz # trailing comment\n"
               "text/x-empty\n"
               "audio/ogg oga ogg\n";
    }
    TMIMETypeCache cache(file.string());
    EXPECT_EQ(cache.MIMEType("a.json"), "application/json");
    EXPECT_EQ(cache.MIMEType("a.map"), "application/json");
    // The file lists "svgz" in lower case: the key keeps its case, but the search in the system's
    // table ignores it.
    EXPECT_EQ(cache.MIMEType("a.SVGZ"), "image/svg+xml");
    EXPECT_EQ(cache.MIMEType("a.ogg"), "audio/ogg");
    // "comment" stands behind a # in the file, so it must not count as an extension of
    // image/svg+xml.
    EXPECT_EQ(cache.MIMEType("a.comment"), cUnknownMIMEType);
    EXPECT_EQ(cache.MIMEType("a.js"), "text/javascript"); // built in, whatever the file says
    std::filesystem::remove(file);

    // A table file that does not exist gives the unknown type and no exception.
    TMIMETypeCache missing((file.string() + ".missing"));
    EXPECT_EQ(missing.MIMEType("a.json"), cUnknownMIMEType);
}

} // namespace
