/*
 * Checks the mapping from file extension to content type. buildContentTypeTable() merges
 * registered types over a built-in set, dropping entries it can't use, and lookupContentType()
 * reads the result; typeByExtension() answers from the running system's own table. Text types
 * without a charset get utf-8.
 */
#include <gtest/gtest.h>

#include "http/static/content_types.hpp"

using namespace hostpulse::staticsite;

namespace {

std::string lookup(const ContentTypeTable& t, std::string_view ext) {
    return lookupContentType(t, ext).value_or("<none>");
}

TEST(ContentTypes, BuiltInEntries) {
    const ContentTypeTable t = buildContentTypeTable({});
    EXPECT_EQ(lookup(t, ".html"), "text/html; charset=utf-8");
    EXPECT_EQ(lookup(t, ".mjs"), "text/javascript; charset=utf-8");
    EXPECT_EQ(lookup(t, ".wasm"), "application/wasm");
    EXPECT_EQ(lookup(t, ".avif"), "image/avif");
    EXPECT_EQ(lookup(t, ".HTML"), "text/html; charset=utf-8"); // lower-case lookup
    EXPECT_EQ(lookup(t, ".txt"), "<none>");
    EXPECT_EQ(lookup(t, ""), "<none>");
}

// An entry is dropped when its type doesn't parse or its extension isn't a dot followed by
// something. A skipped entry leaves the built-in in force, as for .js.
TEST(ContentTypes, RegisteredTypesFilteredAndPreferred) {
    const ContentTypeTable t = buildContentTypeTable({
        {".css", "text/x-css"},                     // wins over built-in, gets a charset
        {".js", "text/plain"},                      // skipped for .js
        {".mjs", "text/plain"},                     // only .js is protected
        {".txt", "text/plain; charset=iso-8859-1"}, // keeps its charset
        {".bad", "not a type"},
        {".bad2", "text/"},
        {".bad3", "image/png; q"},
        {".q", "application/x-q; name=\"a b\""},
        {".Mixed", "image/x-mixed"},
        {"x", "image/x-nodot"},
        {".", "image/x-dotonly"},
    });
    EXPECT_EQ(lookup(t, ".css"), "text/x-css; charset=utf-8");
    EXPECT_EQ(lookup(t, ".js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(lookup(t, ".mjs"), "text/plain; charset=utf-8");
    EXPECT_EQ(lookup(t, ".txt"), "text/plain; charset=iso-8859-1");
    EXPECT_EQ(lookup(t, ".bad"), "<none>");
    EXPECT_EQ(lookup(t, ".bad2"), "<none>");
    EXPECT_EQ(lookup(t, ".bad3"), "<none>");
    EXPECT_EQ(lookup(t, ".q"), "application/x-q; name=\"a b\"");
    EXPECT_EQ(lookup(t, ".Mixed"), "image/x-mixed");
    // Case doesn't matter on either side: the entry was registered as .Mixed and .MIXED finds it
    // too.
    EXPECT_EQ(lookup(t, ".MIXED"), "image/x-mixed");
    EXPECT_EQ(lookup(t, "x"), "<none>");
    EXPECT_EQ(lookup(t, "."), "<none>");
}

// The guard on .js goes by the type: a JavaScript one replaces the built-in, text/plain doesn't.
TEST(ContentTypes, JsKeepsARealScriptType) {
    const ContentTypeTable t = buildContentTypeTable({{".js", "application/javascript"}});
    EXPECT_EQ(lookup(t, ".js"), "application/javascript");
    const ContentTypeTable u = buildContentTypeTable({{".js", "text/plain; charset=utf-8"}});
    EXPECT_EQ(lookup(u, ".js"), "text/javascript; charset=utf-8");
}

// The extension starts at the last dot and includes it. "trailing." gives ".", which the table
// above refuses as a key.
TEST(ContentTypes, ExtensionOf) {
    EXPECT_EQ(extensionOf("app.min.js"), ".js");
    EXPECT_EQ(extensionOf("README"), "");
    EXPECT_EQ(extensionOf(".hidden"), ".hidden");
    EXPECT_EQ(extensionOf("trailing."), ".");
}

TEST(ContentTypes, SystemTableKeepsBuiltInsItDoesNotOverride) {
    // Whatever the system registers, the built-ins it leaves alone stay, and .js is a script.
    const std::string js = typeByExtension(".js").value_or("");
    // Looks for a part of the name, since systems differ in whether they register text/javascript
    // or application/javascript.
    EXPECT_NE(js.find("javascript"), std::string::npos) << js;
    EXPECT_TRUE(typeByExtension(".wasm").has_value());
}

} // namespace
