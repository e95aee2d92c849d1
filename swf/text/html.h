// The HTML subset of text fields: p (align), br, font (face, size, color,
// letterSpacing, kerning), b, i, u, a (href, target), li, textformat
// (blockindent, indent, leading, leftmargin, rightmargin, tabstops), with
// the character entities. Other tags are dropped and their content kept.
// Malformed markup never fails: an unclosed tag ends the text, stray closing
// tags are ignored, and nesting beyond a limit stops changing the format.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "swf/text/text_format.h"

namespace zel::swf::text {

struct StyledRun {
    std::u32string text;  // paragraphs end with '\r'
    CharFormat format;
};

struct HtmlOptions {
    // A field that is not multiline ignores p and br (its text stays on one
    // paragraph).
    bool multiline = true;
    // Runs of white space (line ends included) read as one space.
    bool condenseWhite = false;
};

// `base` is the format that text outside any tag takes.
std::vector<StyledRun> ParseHtml(std::string_view utf8, const CharFormat& base,
                                 const HtmlOptions& options = {});

// Text and formats back as the runtime writes them: one P a paragraph (LI for
// bullets), a FONT per run, and B, I, U, A and TEXTFORMAT where they apply.
std::string WriteHtml(const std::vector<StyledRun>& runs);

}  // namespace zel::swf::text
