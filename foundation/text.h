// foundation/text.h - byte-string helpers shared by every layer.
// ASCII-only and locale-independent: GTK sets the process locale at start-up,
// and none of these results may change with it.
#pragma once

#include <string>
#include <vector>

namespace qv {

std::string ToLower(const std::string& text);        // A-Z -> a-z, every other byte unchanged
std::string Trim(const std::string& text);           // strips " \t\n\v\f\r" at both ends
bool StartsWith(const std::string& text, const std::string& prefix);
bool StartsWithNoCase(const std::string& text, const std::string& prefix);

// Every separator ends a field; empty fields stay. "" gives {""}, "a," gives {"a", ""}.
std::vector<std::string> Split(const std::string& text, char separator);
std::string Join(const std::vector<std::string>& parts, const std::string& separator);

// Left to right, not overlapping; an inserted replacement is never searched
// again. An empty pattern leaves the text unchanged.
std::string ReplaceAll(const std::string& text, const std::string& pattern,
                       const std::string& replacement);

}  // namespace qv
