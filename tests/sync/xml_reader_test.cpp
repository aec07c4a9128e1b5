// The lenient XML reader: local names whatever the prefix, attributes,
// entities and numeric references, broken markup, completeness, depth; and
// the two address helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/url_resolve.h"
#include "sync/xml_reader.h"

namespace qv {
namespace {

TEST(XmlReader, FindsByLocalNameWhateverThePrefix) {
    const char* kReplies[] = {
        // radicale: default namespace, upper-case prefixes for CalDAV
        "<?xml version='1.0'?><multistatus xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
        "<response><href>/user/</href><propstat><prop><C:calendar-home-set><href>/home/</href>"
        "</C:calendar-home-set></prop><status>HTTP/1.1 200 OK</status></propstat></response></multistatus>",
        // D: and C:
        "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/user/</D:href><D:propstat><D:prop>"
        "<C:calendar-home-set xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:href>/home/</D:href>"
        "</C:calendar-home-set></D:prop></D:propstat></D:response></D:multistatus>",
        // xandikos: ns0:, ns1:, with white space between elements
        "<ns0:multistatus xmlns:ns0=\"DAV:\" xmlns:ns1=\"urn:ietf:params:xml:ns:caldav\">\n  <ns0:response>\n"
        "    <ns0:href>/user/</ns0:href>\r\n\t<ns0:propstat><ns0:prop><ns1:calendar-home-set>"
        "<ns0:href> /home/ </ns0:href></ns1:calendar-home-set></ns0:prop></ns0:propstat>\n"
        "  </ns0:response>\n</ns0:multistatus>\n",
    };
    for (const char* reply : kReplies) {
        SCOPED_TRACE(reply);
        const XmlDocument doc = ParseXml(reply);
        EXPECT_TRUE(doc.complete);
        EXPECT_EQ(doc.root->name, "#document");
        ASSERT_EQ(doc.root->children.size(), 1u);
        EXPECT_EQ(doc.root->children[0]->name, "multistatus");
        EXPECT_EQ(doc.root->ChildText("href"), "/user/");  // the first in pre-order
        const XmlNode* home = doc.root->Find("calendar-home-set");
        ASSERT_NE(home, nullptr);
        EXPECT_EQ(home->ChildText("href"), "/home/");
        EXPECT_EQ(doc.root->Find("response")->text, "");  // white space only
        std::vector<const XmlNode*> hrefs;
        doc.root->FindAll("href", hrefs);
        ASSERT_EQ(hrefs.size(), 2u);
        EXPECT_EQ(hrefs[0]->text, "/user/");
        EXPECT_EQ(hrefs[1], home->children[0].get());
        EXPECT_EQ(doc.root->Find("multistatus")->Find("multistatus"), nullptr);  // never the node itself
    }
}

TEST(XmlReader, PreOrderAndTextPieces) {
    const XmlDocument doc = ParseXml("<a>one<b><x>1</x></b>two<x>2</x><![CDATA[<&amp;>]]>three</a>");
    std::vector<const XmlNode*> xs;
    doc.root->FindAll("x", xs);
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_EQ(xs[0]->text, "1");  // inside b comes before the later sibling
    EXPECT_EQ(xs[1]->text, "2");
    EXPECT_EQ(doc.root->Find("a")->text, "onetwo<&amp;>three");  // CDATA kept as written
    EXPECT_EQ(doc.root->ChildText("missing"), "");
}

TEST(XmlReader, Attributes) {
    const struct {
        const char* xml;
        const char* name;
        const char* value;
    } kCases[] = {
        {"<comp name=\"VEVENT\"/>", "name", "VEVENT"},
        {"<comp name='VTODO'/>", "name", "VTODO"},
        {"<comp C:name=\"x\"/>", "name", "x"},                        // prefix dropped
        {"<comp name = \"a&amp;b&lt;\" />", "name", "a&b<"},           // spaces around "=", unescaped
        {"<comp name=bare other=\"2\"/>", "name", "bare"},             // unquoted value
        {"<comp name=\"1\" name=\"2\"/>", "name", "2"},                // a repeated name keeps the last
        {"<comp name=\"a>b\" x='c>d'>t</comp>", "name", "a>b"},        // ">" inside quotes
        {"<comp xmlns:d=\"DAV:\"/>", "d", "DAV:"},                     // declarations stay attributes
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.xml);
        const XmlDocument doc = ParseXml(c.xml);
        const XmlNode* comp = doc.root->Find("comp");
        ASSERT_NE(comp, nullptr);
        ASSERT_TRUE(comp->attributes.count(c.name));
        EXPECT_EQ(comp->attributes.at(c.name), c.value);
    }
    const XmlDocument quoted = ParseXml("<comp name=\"a>b\" x='c>d'>t</comp>");
    EXPECT_EQ(quoted.root->Find("comp")->text, "t");
    EXPECT_EQ(quoted.root->Find("comp")->attributes.at("x"), "c>d");
}

TEST(XmlReader, Entities) {
    const struct {
        const char* in;
        const char* out;
    } kCases[] = {
        {"&lt;a&gt;", "<a>"},
        {"&amp;amp;", "&amp;"},
        {"&quot;&apos;", "\"'"},
        {"&#233;", "\xC3\xA9"},            // two bytes
        {"&#x20AC;", "\xE2\x82\xAC"},      // three bytes
        {"&#X1F600;", "\xF0\x9F\x98\x80"}, // four bytes
        {"&#65x;", "A"},                   // read as far as the digits go
        {"&foo;", "&foo;"},                // unknown entity stays
        {"a & b", "a & b"},                // lone ampersand
        {"&verylongname;", "&verylongname;"},  // ";" more than 10 characters on
        {"&#0;", "\xEF\xBF\xBD"},          // not a character
        {"&#xD800;", "\xEF\xBF\xBD"},      // a surrogate
        {"&#x110000;", "\xEF\xBF\xBD"},    // past the last code point
        {"&#99999999;", "\xEF\xBF\xBD"},     // far past the last code point
        {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(XmlUnescape(c.in), c.out);
        EXPECT_EQ(ParseXml(std::string("<t>") + c.in + "</t>").root->Find("t")->text, c.out);
    }
}

TEST(XmlReader, NoDtdAndNoExternalEntities) {
    const XmlDocument doc = ParseXml(
        "<?xml version=\"1.0\"?><!DOCTYPE t [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
        "<!-- <t>hidden</t> --><t>&e;</t>");
    const XmlNode* t = doc.root->Find("t");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, "&e;");
    EXPECT_EQ(t->children.size(), 0u);
}

TEST(XmlReader, BrokenMarkupNeverFailsAndCompletenessTellsCutReplies) {
    const struct {
        const char* xml;
        bool complete;
        const char* innermost;  // the local name of the last element read
    } kCases[] = {
        {"<a><b></b></a>", true, "b"},
        {"<a><b></c></a>", true, "b"},                    // end tags close the innermost, names unchecked
        {"<a><b>", false, "b"},                           // missing end tags
        {"<a><b/></a></a></a>", true, "b"},               // surplus end tags at the root
        {"<a><response><href>/x/</hr", false, "href"},    // cut inside a tag
        {"<a><!-- never closed", false, "a"},
        {"<a><![CDATA[never closed", false, "a"},
        {"", false, ""},
        {"just text", false, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.xml);
        const XmlDocument doc = ParseXml(c.xml);
        EXPECT_EQ(doc.complete, c.complete);
        const XmlNode* node = doc.root.get();
        while (!node->children.empty()) node = node->children.back().get();
        EXPECT_EQ(node == doc.root.get() ? std::string() : node->name, c.innermost);
    }
}

TEST(XmlReader, DeepNestingDoesNotExhaustTheStack) {
    constexpr int kDepth = 1000000;
    std::string xml;
    xml.reserve(kDepth * 8 + 16);
    for (int i = 0; i < kDepth; ++i) xml += "<d:a>";
    xml += "<d:leaf>x</d:leaf>";
    for (int i = 0; i < kDepth; ++i) xml += "</d:a>";
    {
        const XmlDocument doc = ParseXml(xml);
        EXPECT_TRUE(doc.complete);
        const XmlNode* leaf = doc.root->Find("leaf");
        ASSERT_NE(leaf, nullptr);
        EXPECT_EQ(leaf->text, "x");
        std::vector<const XmlNode*> all;
        doc.root->FindAll("a", all);
        EXPECT_EQ(all.size(), static_cast<std::size_t>(kDepth));
    }  // and the tree goes without recursion
}

TEST(XmlReader, LocalName) {
    EXPECT_EQ(XmlLocalName("d:href"), "href");
    EXPECT_EQ(XmlLocalName("href"), "href");
    EXPECT_EQ(XmlLocalName("a:b:c"), "b:c");
}

TEST(UrlResolve, OriginAndHref) {
    EXPECT_EQ(UrlOrigin("https://h.example:8443/a/b"), "https://h.example:8443");
    EXPECT_EQ(UrlOrigin("http://h"), "http://h");
    EXPECT_EQ(UrlOrigin("no-scheme/path"), "no-scheme/path");
    const struct {
        const char* base;
        const char* ref;
        const char* out;
    } kCases[] = {
        {"http://h/a/b/", "c/", "http://h/a/b/c/"},
        {"http://h/a/b", "c", "http://h/a/c"},
        {"http://h:81/a/b/", "/x/", "http://h:81/x/"},
        {"http://h/a/", "HTTPS://other/y", "HTTPS://other/y"},
        {"http://h/a/", "http://other/y", "http://other/y"},
        {"http://h/a/", "", "http://h/a/"},
        {"nothing", "c", "c"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.ref);
        EXPECT_EQ(ResolveHref(c.base, c.ref), c.out);
    }
}

}  // namespace
}  // namespace qv
