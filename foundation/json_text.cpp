// foundation/json_text.cpp - the text writer, the signed-integer parse and
// pre-written results.
#include "foundation/json_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace qv {

using nlohmann::json;

namespace {

// A result's bytes carried in a binary value with this subtype; nothing else
// in the program makes binary values.
constexpr std::uint64_t kPrewrittenSubtype = 0x5156;  // "QV"

// Length of the valid UTF-8 sequence at s[i] (lead byte >= 0x80), 0 when it
// is not one: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    const std::size_t left = s.size() - i;
    auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return k < left && byte(i + k) >= lo && byte(i + k) <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

// Builds the tree of a parse with every integer that fits int64 signed.
class SignedDomBuilder : public nlohmann::json_sax<json> {
public:
    explicit SignedDomBuilder(json& root) : root_(root) {}

    bool null() override { return Put(json(nullptr)); }
    bool boolean(bool b) override { return Put(json(b)); }
    bool number_integer(number_integer_t n) override { return Put(json(n)); }
    bool number_unsigned(number_unsigned_t n) override {
        if (n <= static_cast<number_unsigned_t>(std::numeric_limits<int64_t>::max()))
            return Put(json(static_cast<int64_t>(n)));
        return Put(json(n));
    }
    bool number_float(number_float_t f, const string_t&) override { return Put(json(f)); }
    bool string(string_t& s) override { return Put(json(std::move(s))); }
    bool binary(binary_t& b) override { return Put(json::binary(std::move(b))); }
    bool start_object(std::size_t) override { return Open(json::object()); }
    bool key(string_t& k) override {
        key_ = std::move(k);
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(json::array()); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        failed_ = true;
        return false;
    }
    bool failed() const { return failed_; }

private:
    json* Insert(json&& value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.get_ref<json::array_t&>().push_back(std::move(value));
            return &parent.get_ref<json::array_t&>().back();
        }
        // Our own objects come with their keys in order: each goes in at the end.
        json::object_t& members = parent.get_ref<json::object_t&>();
        return &members.insert_or_assign(members.end(), std::move(key_), std::move(value))->second;
    }
    bool Put(json&& value) {
        Insert(std::move(value));
        return true;
    }
    bool Open(json&& container) {
        stack_.push_back(Insert(std::move(container)));
        return true;
    }
    bool Close() {
        stack_.pop_back();
        return true;
    }

    json& root_;
    std::vector<json*> stack_;
    std::string key_;
    bool failed_ = false;
};

// How many of the leading bytes, eight at a time, are printable ASCII other
// than the quote and the backslash (a lower bound: the rest is read byte by
// byte). Titles and ids are mostly such bytes.
std::size_t PlainPrefix(std::string_view text) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t x;
        std::memcpy(&x, text.data() + i, 8);
        // A high bit in any of the four marks a byte that needs a look: at or
        // above 0x80, below 0x20, a quote, a backslash.
        const uint64_t quote = x ^ (kOnes * '"');
        const uint64_t backslash = x ^ (kOnes * '\\');
        const uint64_t marks = x | (x - kOnes * 0x20) | (quote - kOnes) | (backslash - kOnes);
        if ((marks & kHigh) != 0) break;
    }
    return i;
}

}  // namespace

// The string's length runs ahead of the text by a small step at a time, so
// that only the bytes about to be written are zeroed (a reservation made
// ahead stays untouched until it is used); its capacity grows geometrically.
void JsonBuffer::Expand(std::size_t n) {
    constexpr std::size_t kStep = 1024;
    const std::size_t need = used_ + n;
    const std::size_t capacity = text_ != nullptr ? text_->capacity() : bytes_->capacity();
    if (need > capacity) Reserve(std::max(need, capacity * 2) - used_);
    const std::size_t reserved = text_ != nullptr ? text_->capacity() : bytes_->capacity();
    Resize(std::min(reserved, std::max(need, used_ + kStep)));
}

void JsonBuffer::Reserve(std::size_t n) {
    // What lies past used_ is scratch: cut first, so that growing copies only the text.
    Resize(used_);
    if (text_ != nullptr) {
        text_->reserve(used_ + n);
    } else {
        bytes_->reserve(used_ + n);
    }
    Refresh();
}

void JsonBuffer::Resize(std::size_t n) {
    if (text_ != nullptr) {
        text_->resize(n);
    } else {
        bytes_->resize(n);
    }
    Refresh();
}

void JsonBuffer::Refresh() {
    if (text_ != nullptr) {
        data_ = text_->data();
        size_ = text_->size();
    } else {
        data_ = reinterpret_cast<char*>(bytes_->data());
        size_ = bytes_->size();
    }
}

void AppendJsonString(JsonBuffer& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Bytes written as they are: printable ASCII but the quote and the backslash.
    static constexpr auto kPlain = [] {
        std::array<bool, 256> plain{};
        for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
        return plain;
    }();
    auto plain = [](unsigned char c) { return kPlain[c]; };
    std::size_t i = PlainPrefix(text);
    // When only a part word is left, the last eight bytes (overlapping the
    // words read) settle it at once.
    if (i < text.size() && text.size() - i < 8 && text.size() >= 8 && PlainPrefix(text.substr(text.size() - 8)) == 8)
        i = text.size();
    while (i < text.size() && plain(static_cast<unsigned char>(text[i]))) ++i;
    if (i == text.size()) {
        // Most texts need no escape: one copy between the quotes.
        char* p = out.Grow(text.size() + 2);
        p[0] = '"';
        CopyBytes(p + 1, text.data(), text.size());
        p[text.size() + 1] = '"';
        return;
    }
    const std::size_t begin = out.Size();
    out.Put('"');
    out.Append(text.substr(0, i));
    std::size_t pending = i;  // start of the bytes not yet copied
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (plain(c)) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t length = Utf8SequenceLength(text, i);
            if (length == 0) {
                // Damaged text takes the library's own replacement rules.
                out.Truncate(begin);
                out.Append(json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace));
                return;
            }
            i += length;
            continue;
        }
        out.Append(text.substr(pending, i - pending));
        switch (c) {
            case '"': out.Append("\\\""); break;
            case '\\': out.Append("\\\\"); break;
            case '\b': out.Append("\\b"); break;
            case '\f': out.Append("\\f"); break;
            case '\n': out.Append("\\n"); break;
            case '\r': out.Append("\\r"); break;
            case '\t': out.Append("\\t"); break;
            default: {
                const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                out.Append(std::string_view(escape, 6));
            }
        }
        pending = ++i;
    }
    out.Append(text.substr(pending));
    out.Put('"');
}

void AppendJsonInt(JsonBuffer& out, int64_t value) {
    char* at = out.Grow(20);
    const auto end = std::to_chars(at, at + 20, value).ptr;
    out.GiveBack(static_cast<std::size_t>(at + 20 - end));
}

void AppendJsonValue(JsonBuffer& out, const json& value) {
    switch (value.type()) {
        case json::value_t::null: out.Append("null"); return;
        case json::value_t::boolean: out.Append(value.get<bool>() ? "true" : "false"); return;
        case json::value_t::number_integer: AppendJsonInt(out, value.get<int64_t>()); return;
        case json::value_t::string: AppendJsonString(out, value.get_ref<const std::string&>()); return;
        default: break;
    }
    out.Append(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

void AppendJsonString(std::string& out, std::string_view text) {
    JsonBuffer buffer(out);
    AppendJsonString(buffer, text);
}

void AppendJsonInt(std::string& out, int64_t value) {
    JsonBuffer buffer(out);
    AppendJsonInt(buffer, value);
}

void AppendJsonValue(std::string& out, const json& value) {
    JsonBuffer buffer(out);
    AppendJsonValue(buffer, value);
}

json ParseOwnJson(std::string_view text) {
    json root;
    SignedDomBuilder builder(root);
    json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                    /*strict=*/true, /*ignore_comments=*/false);
    if (builder.failed()) return json();
    return root;
}

json PrewrittenJson(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return json::binary(std::vector<std::uint8_t>(bytes, bytes + text.size()), kPrewrittenSubtype);
}

json PrewrittenJson(std::vector<std::uint8_t>&& text) { return json::binary(std::move(text), kPrewrittenSubtype); }

bool IsPrewrittenJson(const json& value) {
    return value.is_binary() && value.get_binary().has_subtype() &&
           value.get_binary().subtype() == kPrewrittenSubtype;
}

std::string_view PrewrittenText(const json& value) {
    if (!IsPrewrittenJson(value)) return {};
    const auto& bytes = value.get_binary();
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace qv
