// sync/xml_reader.cpp - ParseXml, XmlUnescape, XmlLocalName.
//
// One forward scan with a stack of open nodes; nothing recurses, so the depth
// of a reply costs heap, never stack.
#include "sync/xml_reader.h"

#include <cstdint>

#include "foundation/encoding.h"
#include "foundation/text.h"

namespace qv {
namespace {

// Builds a tree of XmlNode from XML text and looks up elements in it by local name. ParseXml sends
// character data to the innermost open element and cuts tags out with TagEnd, then hands their
// attributes to ReadAttributes. Text and attribute values share one decoder, AppendUnescaped,
// while CDATA bypasses it. Markup that breaks off raises no error and shows only in the document's
// complete flag, so callers have to check that flag before relying on a full list.
constexpr uint32_t kMaxCodePoint = 0x10FFFF;
constexpr uint32_t kReplacement = 0xFFFD;

// The four characters XML counts as white space; std::isspace would also accept vertical tab and
// form feed and depends on the locale.
bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// True for an empty string as well.
bool OnlyXmlSpace(const std::string& text) {
    for (char c : text)
        if (!IsXmlSpace(c)) return false;
    return true;
}

// Returns -1 for a character that is no digit in the chosen base, which is what ends the loop in
// NumericReference.
int DigitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "#233", "#x20AC": read as far as the digits go. Accumulation stops once the
// value is past the last code point, so no digit string can overflow. XML has
// no character zero: it reads as U+FFFD, like every other code point it lacks.
uint32_t NumericReference(std::string_view name) {
    // Index 0 is the "#", which the caller has already checked.
    std::size_t i = 1;
    const bool hex = i < name.size() && (name[i] == 'x' || name[i] == 'X');
    if (hex) ++i;
    uint32_t value = 0;
    for (; i < name.size(); ++i) {
        const int d = DigitValue(name[i], hex);
        if (d < 0) break;
        // The largest value that still passes is 0x10FFFF, and 0x10FFFF * 16 + 15 = 0x10FFFFF fits
        // easily in 32 bits. Further digits are consumed without changing the value.
        if (value <= kMaxCodePoint) value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    }
    // A reference without digits, such as "#" or "#x", also ends with 0 and takes this path.
    return value == 0 ? kReplacement : value;
}

// Appends to out, so text that arrives in pieces can be joined. Decoded output is not scanned
// again: "&amp;lt;" becomes "&lt;", not "<".
void AppendUnescaped(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            return;
        }
        out.append(text.substr(i, amp - i));
        // Looks for the ";" among the next ten characters only, so a stray "&" does not swallow
        // distant text. The longest name recognised has nine characters, enough for "#x10FFFF";
        // semi counts from amp + 1.
        const std::size_t semi = text.substr(amp + 1, 10).find(';');
        if (semi == std::string_view::npos) {
            // Only the "&" is consumed; what follows is scanned normally and may hold a reference
            // of its own.
            out += '&';
            i = amp + 1;
            continue;
        }
        const std::string_view name = text.substr(amp + 1, semi);
        if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "amp") out += '&';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (!name.empty() && name[0] == '#') AppendUtf8(out, NumericReference(name));
        else out.append(text.substr(amp, semi + 2));
        // The 2 covers "&" and ";". For "&#x20AC;" semi is 6, so i moves on by 8, the whole
        // reference.
        i = amp + semi + 2;
    }
}

// The end of a tag: the first ">" outside quotes, from pos; npos when none.
std::size_t TagEnd(std::string_view text, std::size_t pos) {
    // Holds the quote character that opened the value, so the other kind inside it is plain text
    // and a ">" there does not end the tag.
    char quote = 0;
    for (std::size_t i = pos; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

// Expects the tag without its angle brackets or closing slash, and i just past the element name.
void ReadAttributes(std::string_view tag, std::size_t i, XmlNode& node) {
    while (i < tag.size()) {
        while (i < tag.size() && IsXmlSpace(tag[i])) ++i;
        const std::size_t eq = tag.find('=', i);
        if (eq == std::string_view::npos) return;
        // The prefix is dropped here too, so "xml:lang" is stored as "lang".
        const std::string name = XmlLocalName(Trim(std::string(tag.substr(i, eq - i))));
        i = eq + 1;
        while (i < tag.size() && IsXmlSpace(tag[i])) ++i;
        std::string value;
        if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
            const char quote = tag[i++];
            std::size_t close = tag.find(quote, i);
            // Without a closing quote the value runs to the end of the tag; i then lands past the
            // end, which stops the outer loop.
            if (close == std::string_view::npos) close = tag.size();
            AppendUnescaped(value, tag.substr(i, close - i));
            i = close + 1;
        } else {
            // An unquoted value ends at the next white space and is empty when nothing follows the
            // "=".
            std::size_t end = i;
            while (end < tag.size() && !IsXmlSpace(tag[end])) ++end;
            AppendUnescaped(value, tag.substr(i, end - i));
            i = end;
        }
        node.attributes[name] = std::move(value);
    }
}

}  // namespace

XmlNode::~XmlNode() {
    // Children are taken apart here, one level at a time, instead of each
    // destructor recursing into its own subtree.
    std::vector<std::unique_ptr<XmlNode>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<XmlNode> node = std::move(pending.back());
        pending.pop_back();
        // Grandchildren move to pending before the node dies at the end of this pass, so its own
        // destructor finds an empty list and does not descend.
        for (auto& child : node->children) pending.push_back(std::move(child));
        node->children.clear();
    }
}

// The returned pointer belongs to the tree and is valid only as long as the tree is.
const XmlNode* XmlNode::Find(std::string_view localName) const {
    std::vector<const XmlNode*> stack;
    // Pushed in reverse so that the first child is on top and popped first, which gives document
    // order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        const XmlNode* node = stack.back();
        stack.pop_back();
        if (node->name == localName) return node;
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back(it->get());
    }
    return nullptr;
}

void XmlNode::FindAll(std::string_view localName, std::vector<const XmlNode*>& out) const {
    std::vector<const XmlNode*> stack;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        const XmlNode* node = stack.back();
        stack.pop_back();
        // A match does not stop the descent: elements of the same name nested inside it are
        // reported too.
        if (node->name == localName) out.push_back(node);
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back(it->get());
    }
}

// Searches at any depth, as Find does. A missing element and an empty one both give "".
std::string XmlNode::ChildText(std::string_view localName) const {
    const XmlNode* node = Find(localName);
    return node ? Trim(node->text) : std::string();
}

XmlDocument ParseXml(std::string_view text) {
    XmlDocument doc;
    doc.root = std::make_unique<XmlNode>();
    doc.root->name = "#document";
    // The bottom entry is the "#document" node and is never popped, so stack.back() is valid
    // throughout. The raw pointers stay good when a children vector grows, because the nodes
    // themselves live on the heap.
    std::vector<XmlNode*> stack{doc.root.get()};
    bool stopped = false;
    bool sawElement = false;

    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '<') {
            std::size_t next = text.find('<', i);
            if (next == std::string_view::npos) next = text.size();
            // Appended, not assigned, because child elements and comments split text: "a<!--x-->b"
            // yields "ab".
            AppendUnescaped(stack.back()->text, text.substr(i, next - i));
            i = next;
            continue;
        }
        const std::string_view rest = text.substr(i);
        // Comments and CDATA must be tested before the general "<!" case, which would also match
        // them and end at the first ">" inside.
        if (rest.starts_with("<!--")) {
            // Starts after the four opening characters so that their dashes cannot count as part
            // of the "-->".
            const std::size_t end = text.find("-->", i + 4);
            if (end == std::string_view::npos) {
                stopped = true;
                break;
            }
            i = end + 3;
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            const std::size_t start = i + 9;
            std::size_t end = text.find("]]>", start);
            if (end == std::string_view::npos) {
                stack.back()->text.append(text.substr(start));
                stopped = true;  // the section never ended: the reply is cut
                break;
            }
            // Copied as it stands: "&amp;" inside CDATA remains five characters.
            stack.back()->text.append(text.substr(start, end - start));
            i = end + 3;
            continue;
        }
        if (rest.starts_with("<?") || rest.starts_with("<!")) {
            const std::size_t end = text.find('>', i);
            if (end == std::string_view::npos) {
                stopped = true;
                break;
            }
            i = end + 1;
            continue;
        }
        const std::size_t end = TagEnd(text, i + 1);
        if (end == std::string_view::npos) {
            stopped = true;
            break;
        }
        std::string_view tag = text.substr(i + 1, end - i - 1);
        i = end + 1;
        if (!tag.empty() && tag[0] == '/') {
            // An end tag closes the innermost open element without comparing names; with none open
            // it is ignored, which keeps the root on the stack.
            if (stack.size() > 1) stack.pop_back();
            continue;
        }
        bool empty = false;
        // The slash goes before the name is read, otherwise "<a/>" would be named "a/".
        if (!tag.empty() && tag.back() == '/') {
            empty = true;
            tag.remove_suffix(1);
        }
        std::size_t nameEnd = 0;
        while (nameEnd < tag.size() && !IsXmlSpace(tag[nameEnd])) ++nameEnd;
        auto node = std::make_unique<XmlNode>();
        node->name = XmlLocalName(tag.substr(0, nameEnd));
        ReadAttributes(tag, nameEnd, *node);
        // Taken before the move below, after which node is null.
        XmlNode* raw = node.get();
        stack.back()->children.push_back(std::move(node));
        sawElement = true;
        // An empty element has no end tag to pop it, so it is never opened.
        if (!empty) stack.push_back(raw);
    }
    // Size 1 means that only the root is left open. Empty input is incomplete, as no element was
    // seen.
    doc.complete = !stopped && sawElement && stack.size() == 1;

    // White-space-only texts are emptied, every node visited once from the root.
    std::vector<XmlNode*> walk{doc.root.get()};
    while (!walk.empty()) {
        XmlNode* node = walk.back();
        walk.pop_back();
        // Done after the scan, when the pieces are joined: indentation around child elements is
        // dropped, while text holding any other character keeps its white space.
        if (!node->text.empty() && OnlyXmlSpace(node->text)) node->text.clear();
        for (auto& child : node->children) walk.push_back(child.get());
    }
    return doc;
}

std::string XmlUnescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendUnescaped(out, text);
    return out;
}

// "D:href" gives "href"; with two colons, "a:b:c" gives "b:c".
std::string XmlLocalName(std::string_view text) {
    const std::size_t colon = text.find(':');
    return std::string(colon == std::string_view::npos ? text : text.substr(colon + 1));
}

}  // namespace qv
