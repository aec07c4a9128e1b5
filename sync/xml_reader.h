// sync/xml_reader.h - ParseXml: the small, lenient DOM reader for WebDAV and
// CalDAV replies. Keeps local names only (prefixes dropped), text and
// attributes; lookups go by local name anywhere below a node.
//
// Never fails: broken markup yields whatever elements were recognised. It
// reads no DTD and expands no external entity: only the five named entities
// and numeric references are decoded. Walking, the white-space pass and
// destruction are iterative, so a reply nested a million deep cannot exhaust
// the stack.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct XmlNode {
    std::string name;                               // local name: after the first ":" of the tag name
    std::string text;                               // unescaped character data and CDATA, all pieces
                                                    // joined; "" when only spaces, tabs, CR and LF
    std::map<std::string, std::string> attributes;  // local name -> unescaped value; last one wins
    std::vector<std::unique_ptr<XmlNode>> children; // child elements in document order

    XmlNode() = default;
    ~XmlNode();  // iterative: a deep subtree does not recurse
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    // The first descendant with this local name in depth-first pre-order (a
    // child, then its subtree, then the next child); not this node; null when none.
    const XmlNode* Find(std::string_view localName) const;
    // Appends every descendant with this local name, in the same order.
    void FindAll(std::string_view localName, std::vector<const XmlNode*>& out) const;
    // Trim of the text of Find(localName), or "".
    std::string ChildText(std::string_view localName) const;
};

struct XmlDocument {
    std::unique_ptr<XmlNode> root;  // name "#document"; the top element is its child
    // The scan reached the end of the text with every element closed and at
    // least one element read. A reply cut short reads as incomplete, so that
    // callers never take a partial list for the whole one.
    bool complete = false;
};

XmlDocument ParseXml(std::string_view text);

// The five named entities and numeric references (decimal, or hexadecimal
// after "x"/"X") decoded; a reference to 0, a surrogate or a value past
// U+10FFFF gives U+FFFD. Other entities and a lone "&" stay as written.
std::string XmlUnescape(std::string_view text);

// The text after the first ":", or the whole text.
std::string XmlLocalName(std::string_view text);

}  // namespace qv
