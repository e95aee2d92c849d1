#include "settings/settings_file.h"

#include <vector>

namespace zel::settings_file {

LineReader::LineReader(InputFile& file, size_t maxBytes) : file_(file), maxBytes_(maxBytes) {}

bool LineReader::Fill() {
    if (eof_) return false;
    end_ = file_.Read(buffer_.data(), buffer_.size());
    pos_ = 0;
    if (end_ == 0) eof_ = true;
    return end_ > 0;
}

int LineReader::Peek() {
    if (pos_ == end_ && !Fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
}

int LineReader::Get() {
    int c = Peek();
    if (c >= 0) ++pos_;
    return c;
}

bool LineReader::AtEnd() {
    return Peek() < 0;
}

bool LineReader::ReadLine(std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    if (AtEnd()) return false;
    for (;;) {
        int c = Get();
        if (c < 0 || c == '\n') return true;
        if (c == '\r') {
            if (Peek() == '\n') Get();
            return true;
        }
        if (line.size() < maxBytes_) {
            line.push_back(static_cast<char>(c));
        } else {
            tooLong = true;
        }
    }
}

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The form the dialog asks for: optional blanks, an optional sign, digits.
bool IsWholeNumber(std::string_view s) {
    size_t i = 0, n = s.size();
    while (i < n && IsBlank(s[i]))
        ++i;
    while (n > i && IsBlank(s[n - 1]))
        --n;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (i == n) return false;
    for (; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    return true;
}

std::string Join(const std::vector<std::string_view>& pieces, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) {
        if (i > from) out.push_back(',');
        out.append(pieces[i]);
    }
    return out;
}

}  // namespace

// Line 1 holds five texts joined by commas, written unquoted, so a text that
// itself holds a comma yields more than five pieces. The rule for reading them
// back:
// - five pieces or fewer: one field each, in order; missing fields are empty;
// - more: the play-order flag, which is never written with a comma, is the
//   last piece. The other pieces are grouped, in order, into the four fraction
//   texts so that as many of them as possible are whole numbers, the form the
//   dialog asks for; the pieces of a text such as "a,b" are thus put back
//   together. Where several groupings serve equally (all pieces numbers, say),
//   the comma cannot be told apart: the grouping whose earlier fields take
//   the fewest pieces wins, so that with whole numbers the last fraction text
//   takes the rest. Past 64 pieces the grouping is not searched: the first
//   three texts take one piece each and the fourth the rest.
FirstLine SplitFirstLine(std::string_view line) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ',') {
            pieces.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }

    FirstLine fields;
    if (pieces.size() <= fields.size()) {
        for (size_t i = 0; i < pieces.size(); ++i)
            fields[i] = std::string(pieces[i]);
        return fields;
    }

    const size_t k = pieces.size() - 1;  // pieces of the four fraction texts
    fields[4] = std::string(pieces[k]);

    std::vector<bool> single(k);
    for (size_t i = 0; i < k; ++i)
        single[i] = IsWholeNumber(pieces[i]);

    // Group sizes a, b, c of the first three texts; the fourth takes the rest.
    size_t bestA = 1, bestB = 1, bestC = 1;
    if (k <= 64) {
        int bestScore = -1;
        for (size_t a = 1; a + 3 <= k; ++a) {
            for (size_t b = 1; a + b + 2 <= k; ++b) {
                for (size_t c = 1; a + b + c + 1 <= k; ++c) {
                    size_t d = k - a - b - c;
                    int score = (a == 1 && single[0]) + (b == 1 && single[a]) +
                                (c == 1 && single[a + b]) + (d == 1 && single[k - 1]);
                    if (score > bestScore) {
                        bestScore = score;
                        bestA = a, bestB = b, bestC = c;
                    }
                }
            }
        }
    }
    fields[0] = Join(pieces, 0, bestA);
    fields[1] = Join(pieces, bestA, bestA + bestB);
    fields[2] = Join(pieces, bestA + bestB, bestA + bestB + bestC);
    fields[3] = Join(pieces, bestA + bestB + bestC, k);
    return fields;
}

std::string TitleOf(std::string_view path, char separator) {
    size_t pos = path.rfind(separator);
    if (pos == std::string_view::npos) return {};
    return std::string(path.substr(pos + 1));
}

}  // namespace zel::settings_file
