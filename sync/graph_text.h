// sync/graph_text.h - event bodies between Graph's HTML and the plain-text
// description. Pure: no I/O, no state; never throws.
#pragma once

#include <string>

namespace qv {

// Line breaks ("<br>", "<BR>", "<br/>", "<br />") and the ends of paragraphs
// and divisions ("</p>", "</div>", upper or lower case) become newlines; every
// other tag is dropped; &nbsp; &lt; &gt; &amp; &quot; are decoded once, in
// that order (&amp;lt; stays "&lt;"), other entities stay; runs of three or
// more newlines become two; the result is trimmed. A text without "<" and "&"
// is only trimmed.
//
// One left-to-right scan per step, so the time is linear and the stack flat
// however long a tag is (a body with an inline data: image has tags of
// megabytes). The results equal those of the regular expressions
//   "<(br|BR)\s*/?>|</(p|div|P|DIV)>" -> "\n",  "<[^>]*>" -> "",  "\n{3,}" -> "\n\n"
// (ECMAScript, "C" locale) applied in that order around the entity steps.
std::string HtmlToPlainText(const std::string& html);

// XmlEscape of the text, then every newline as "<br>"; no paragraphs added.
std::string PlainTextToHtml(const std::string& text);

}  // namespace qv
