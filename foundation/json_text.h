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

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv {

void AppendJsonString(std::string& out, std::string_view text);  // with its quotes
void AppendJsonInt(std::string& out, int64_t value);
void AppendJsonValue(std::string& out, const nlohmann::json& value);

// A text this program wrote (so it is valid and shallow) as a tree whose
// integers are signed, as a tree built from the records' members has them.
nlohmann::json ParseOwnJson(std::string_view text);

// A reply result that is already written: the bridge puts the text into the
// reply as it stands. The text must be one JSON value in the form above.
nlohmann::json PrewrittenJson(std::string_view text);
bool IsPrewrittenJson(const nlohmann::json& value);
std::string_view PrewrittenText(const nlohmann::json& value);  // "" unless IsPrewrittenJson

}  // namespace qv
