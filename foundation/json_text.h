// foundation/json_text.h - JSON written straight as text, in the form the
// bridge sends: compact, members in the order written (callers write them in
// ascending byte order of their keys), characters outside ASCII as raw UTF-8
// and each invalid UTF-8 sequence as U+FFFD. The bytes are those of nlohmann's
// dump(-1, ' ', false, error_handler_t::replace) of the same value.
//
// A large reply (a month of occurrences) is cheaper written once as text than
// built as a tree of nodes and strings and then serialised; the tree of the
// same text, where a caller needs one, is ParseOwnJson of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv {

// memcpy for the few bytes most of a listing's copies are (keys, times,
// short texts), without a call: overlapping word moves up to 32 bytes.
[[gnu::always_inline]] inline void CopyBytes(char* to, const char* from, std::size_t n) {
    if (n > 32) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        std::uint64_t a, b, c, d;
        const std::size_t half = n > 16 ? 8 : 0;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + half, 8);
        std::memcpy(&c, from + n - 8 - half, 8);
        std::memcpy(&d, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + half, &b, 8);
        std::memcpy(to + n - 8 - half, &c, 8);
        std::memcpy(to + n - 8, &d, 8);
    } else if (n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// Text appended to a string (or to the bytes of a pre-written result) that
// is grown ahead and cut to its length when the buffer ends: each write is a
// bounds check and a copy, which matters for the tens of thousands of small
// writes of a listing. The string must not be used otherwise while the
// buffer lives.
class JsonBuffer {
public:
    explicit JsonBuffer(std::string& out) : text_(&out), used_(out.size()) { Refresh(); }
    explicit JsonBuffer(std::vector<std::uint8_t>& out) : bytes_(&out), used_(out.size()) { Refresh(); }
    ~JsonBuffer() { Resize(used_); }
    JsonBuffer(const JsonBuffer&) = delete;
    JsonBuffer& operator=(const JsonBuffer&) = delete;

    // n bytes to fill at the end; valid until the next write.
    [[gnu::always_inline]] char* Grow(std::size_t n) {
        if (size_ - used_ < n) Expand(n);
        char* at = data_ + used_;
        used_ += n;
        return at;
    }
    void GiveBack(std::size_t n) { used_ -= n; }  // of the bytes last grown
    [[gnu::always_inline]] void Put(char c) { *Grow(1) = c; }
    [[gnu::always_inline]] void Append(std::string_view text) {
        CopyBytes(Grow(text.size()), text.data(), text.size());
    }
    std::size_t Size() const { return used_; }
    void Truncate(std::size_t size) { used_ = size; }
    // The bytes [from, to) written so far; valid until the next write.
    std::string_view View(std::size_t from, std::size_t to) const { return {data_ + from, to - from}; }
    // Room for n more bytes, left untouched until they are written.
    void Reserve(std::size_t n);

private:
    void Expand(std::size_t n);
    void Resize(std::size_t n);
    void Refresh();  // data_ and size_ from the string

    std::string* text_ = nullptr;               // one of the two
    std::vector<std::uint8_t>* bytes_ = nullptr;
    char* data_ = nullptr;
    std::size_t size_ = 0;  // the string's length, which runs ahead of used_
    std::size_t used_;
};

void AppendJsonString(JsonBuffer& out, std::string_view text);  // with its quotes
void AppendJsonInt(JsonBuffer& out, int64_t value);
void AppendJsonValue(JsonBuffer& out, const nlohmann::json& value);
// The same, straight onto a string.
void AppendJsonString(std::string& out, std::string_view text);
void AppendJsonInt(std::string& out, int64_t value);
void AppendJsonValue(std::string& out, const nlohmann::json& value);

// A text this program wrote (so it is valid and shallow) as a tree whose
// integers are signed, as a tree built from the records' members has them.
nlohmann::json ParseOwnJson(std::string_view text);

// A reply result that is already written: the bridge puts the text into the
// reply as it stands. The text must be one JSON value in the form above.
nlohmann::json PrewrittenJson(std::string_view text);
nlohmann::json PrewrittenJson(std::vector<std::uint8_t>&& text);  // taken without a copy
bool IsPrewrittenJson(const nlohmann::json& value);
std::string_view PrewrittenText(const nlohmann::json& value);  // "" unless IsPrewrittenJson

}  // namespace qv
