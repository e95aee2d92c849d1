/*
 * Encodes SWF actions as bytes and assembles a text listing, one statement per line, into action
 * bytecode. The Encode functions build the payloads of single actions, and AppendAction adds the
 * code and length in front. The assembler first splits the source into token lines, then walks
 * them once, appending to one output buffer and recording where actions start and labels fall.
 * Operands that name a label are written as zeros and filled in after that walk, since a label may
 * come later. Sizes of nested bodies are also patched into their header once the body has been
 * written.
 */
#include "swf/writer/actions.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>

#include "swf/writer/bit_writer.h"

namespace zel::swf::writer {

// Codes below 0x80 are a single byte with no length, and a payload passed with one is not written.
// Other codes are followed by a 16-bit length, low byte first, and the payload. A payload of 300
// bytes (0x012C) gives the length bytes 2C 01.
void AppendAction(std::vector<uint8_t>& out, Action code, std::span<const uint8_t> payload) {
    auto c = static_cast<uint8_t>(code);
    out.push_back(c);
    if (c < 0x80) return;
    if (payload.size() > 0xFFFF) throw std::invalid_argument("action payload over 65535 bytes");
    out.push_back(static_cast<uint8_t>(payload.size()));
    out.push_back(static_cast<uint8_t>(payload.size() >> 8));
    out.insert(out.end(), payload.begin(), payload.end());
}

// The values follow one another with no count, each as a type byte and its operand. Null and
// Undefined are the type byte alone.
std::vector<uint8_t> EncodePush(std::span<const PushValue> values) {
    BitWriter w;
    for (const PushValue& v : values) {
        w.U8(static_cast<uint8_t>(v.type));
        switch (v.type) {
            case PushValue::Type::String:
                w.String(v.text);
                break;
            case PushValue::Type::Float:
                w.Float(static_cast<float>(v.number));
                break;
            case PushValue::Type::Null:
            case PushValue::Type::Undefined:
                break;
            case PushValue::Type::Register:
            case PushValue::Type::Constant8:
                // One byte holds the index here, so it must be at most 255. The assembler's
                // Value() checks this for `r:` and `c:`.
                w.U8(static_cast<uint8_t>(v.index));
                break;
            case PushValue::Type::Boolean:
                w.U8(v.number != 0 ? 1 : 0);
                break;
            case PushValue::Type::Double: {
                // A double is written as two 32-bit words, the high one first. 1.0 has the bits
                // 0x3FF0000000000000, so 0x3FF00000 goes out before 0.
                auto bits = std::bit_cast<uint64_t>(v.number);
                w.U32(static_cast<uint32_t>(bits >> 32));
                w.U32(static_cast<uint32_t>(bits));
                break;
            }
            case PushValue::Type::Integer:
                // The cast goes through int32_t because converting a negative double straight to
                // an unsigned type is undefined. -1 becomes 0xFFFFFFFF. The number must fit an
                // int32_t, which Value() checks before choosing this type.
                w.U32(static_cast<uint32_t>(static_cast<int32_t>(v.number)));
                break;
            case PushValue::Type::Constant16:
                w.U16(v.index);
                break;
        }
    }
    return w.Take();
}

// A 16-bit count comes first, then the strings in the order given. An empty pool is just the count
// 0.
std::vector<uint8_t> EncodeConstantPool(std::span<const std::string> pool) {
    BitWriter w;
    w.U16(static_cast<uint16_t>(pool.size()));
    for (const std::string& s : pool)
        w.String(s);
    return w.Take();
}

// DefineFunction2 adds a register count and flags after the parameter count, and a register byte
// before each parameter name. The plain form leaves these out, whatever the header holds.
std::vector<uint8_t> EncodeFunction(Action code, const FunctionHeader& h) {
    BitWriter w;
    bool two = code == Action::DefineFunction2;
    w.String(h.name);
    w.U16(static_cast<uint16_t>(h.params.size()));
    if (two) {
        w.U8(h.registerCount);
        w.U16(h.flags);
    }
    for (const auto& p : h.params) {
        if (two) w.U8(p.reg);
        w.String(p.name);
    }
    // The code size has to stay the last field: Assembler::Function finds it as the last two bytes
    // of the action and patches it once the body is known.
    w.U16(h.codeSize);
    return w.Take();
}

// Either the catch register or the catch name is written, even when there is no catch block. The
// payload's length therefore depends on that choice and the name, but not on the sizes or the
// block flags. Assembler::Try relies on this to overwrite a header in place.
std::vector<uint8_t> EncodeTry(const TryHeader& t) {
    BitWriter w;
    w.U8(static_cast<uint8_t>((t.hasCatch ? 1 : 0) | (t.hasFinally ? 2 : 0) |
                              (t.catchInRegister ? 4 : 0)));
    w.U16(t.trySize);
    w.U16(t.catchSize);
    w.U16(t.finallySize);
    if (t.catchInRegister)
        w.U8(t.catchRegister);
    else
        w.String(t.catchName);
    return w.Take();
}

// The bias takes two more bytes and is present only when bit 1 of the flags says so. Play with a
// bias of 5 gives the flag byte 3 and then the 16-bit 5.
std::vector<uint8_t> EncodeGotoFrame2(const GotoFrame2Operands& g) {
    BitWriter w;
    w.U8(static_cast<uint8_t>((g.play ? 1 : 0) | (g.hasBias ? 2 : 0)));
    if (g.hasBias) w.U16(g.sceneBias);
    return w.Take();
}

// The method sits in the low two bits and the load flags in the top two. Method 2 with
// loadVariables gives 0x82.
uint8_t EncodeUrlFlags(const UrlFlags& f) {
    return static_cast<uint8_t>((f.method & 3) | (f.loadTarget ? 0x40 : 0) |
                                (f.loadVariables ? 0x80 : 0));
}

namespace {

// Compares without regard to ASCII case. The sizes are compared first so that std::equal can't
// read past the end of `b`, and the casts are needed because tolower is undefined for negative
// char values.
bool Same(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// For a String, `text` is the content without quotes and with escapes resolved. A quoted "{" and a
// real brace thus have the same text, and `kind` tells them apart.
struct Token {
    enum class Kind { Word, Number, String, Punct } kind = Kind::Word;
    std::string text;
};

// Splits one line into tokens; a word may hold letters, digits, `_`, `.`,
// `$`, `+`, `-` (numbers and offsets), and `:` joins a prefix (r:1, c:0).
std::vector<Token> Tokenize(std::string_view line, int lineNo) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // A semicolon starts a comment that runs to the end of the line. One inside quotes doesn't
        // get here, because the string branch below consumes it.
        if (c == ';') break;
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '"') {
            Token t{Token::Kind::String, {}};
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d != '\\') {
                    t.text.push_back(d);
                    continue;
                }
                // A backslash at the very end of the line leaves `closed` false, so it is reported
                // as an unterminated string.
                if (i >= line.size()) break;
                char e = line[i++];
                switch (e) {
                    case 'n':
                        t.text.push_back('\n');
                        break;
                    case 't':
                        t.text.push_back('\t');
                        break;
                    case 'r':
                        t.text.push_back('\r');
                        break;
                    case '0':
                        t.text.push_back('\0');
                        break;
                    case 'x': {
                        // Exactly two characters belong to the escape, so both must still be on
                        // the line. `\x41` gives the byte 0x41, while `\x4g` fails because strtol
                        // stops at the g.
                        if (i + 2 > line.size()) throw AssemblyError(lineNo, "bad \\x escape");
                        std::string hex(line.substr(i, 2));
                        char* end = nullptr;
                        long v = std::strtol(hex.c_str(), &end, 16);
                        if (*end) throw AssemblyError(lineNo, "bad \\x escape");
                        t.text.push_back(static_cast<char>(v));
                        i += 2;
                        break;
                    }
                    default:
                        // Any other escaped character stands for itself, which is how `\"` and
                        // `\\` work.
                        t.text.push_back(e);
                        break;
                }
            }
            if (!closed) throw AssemblyError(lineNo, "unterminated string");
            out.push_back(std::move(t));
            continue;
        }
        if (std::string_view("{}(),=|").find(c) != std::string_view::npos) {
            out.push_back({Token::Kind::Punct, std::string(1, c)});
            ++i;
            continue;
        }
        size_t start = i;
        while (i < line.size()) {
            char d = line[i];
            if (std::isalnum(static_cast<unsigned char>(d)) || d == '_' || d == '.' || d == '$' ||
                d == '+' || d == '-' || d == ':') {
                ++i;
            } else {
                break;
            }
        }
        // No character was consumed, so `c` can't start any token. Without this throw the outer
        // loop would never move on.
        if (i == start)
            throw AssemblyError(lineNo, std::string("unexpected character '") + c + "'");
        std::string w(line.substr(start, i - start));
        // A leading digit makes a Number, as does a sign or dot with something after it. So -5, .5
        // and -Infinity are Numbers, while r:1, NaN and a lone - are Words. Whether a Number is
        // well formed is checked later, by the operand readers.
        bool numeric = std::isdigit(static_cast<unsigned char>(w[0])) ||
                       ((w[0] == '-' || w[0] == '+' || w[0] == '.') && w.size() > 1);
        out.push_back({numeric ? Token::Kind::Number : Token::Kind::Word, std::move(w)});
    }
    return out;
}

// A source line with its 1-based number, kept for error messages. Lines without tokens are not
// stored, so `tokens[0]` always exists in the assembler.
struct Line {
    int number = 0;
    std::vector<Token> tokens;
};

// The constructor tokenizes the whole source, so a lexical error is thrown before anything is
// assembled. Run then writes the code and may be called once, as it moves the output buffer out.
// Whatever appends an action must also add its offset to `starts_`, or skip counts come out wrong.
class Assembler {
  public:
    explicit Assembler(std::string_view source) {
        int n = 0;
        size_t pos = 0;
        // With `<=` an empty last line is visited too, which adds nothing but ends the loop
        // cleanly: at the end of the source `pos` becomes size + 1.
        while (pos <= source.size()) {
            size_t end = source.find('\n', pos);
            if (end == std::string_view::npos) end = source.size();
            ++n;
            auto toks = Tokenize(source.substr(pos, end - pos), n);
            if (!toks.empty()) lines_.push_back({n, std::move(toks)});
            pos = end + 1;
        }
    }

    std::vector<uint8_t> Run() {
        size_t i = 0;
        Block(i, /*nested=*/false);
        // Fixups are resolved after all statements, when the labels both before and after a
        // reference are known.
        for (const Fixup& f : fixups_) {
            auto it = labels_.find(f.label);
            if (it == labels_.end()) throw AssemblyError(f.line, "no label " + f.label);
            if (f.skipCount) {
                // Actions that start from the end of this one up to the label.
                auto first = std::lower_bound(starts_.begin(), starts_.end(), f.base);
                // `starts_` is sorted because the output only grows, so a binary search works.
                // With actions at 0, 6, 7 and 8, a base of 6 and a label at 8, the indexes are 1
                // and 3 and the count is 2. A label after the last action finds the end and counts
                // everything that remains.
                auto last = std::lower_bound(starts_.begin(), starts_.end(), it->second);
                long n = last - first;
                // A label before the end of the skipping action gives a negative count, as a skip
                // can't go backwards. A label right after it gives 0, which is accepted.
                if (n < 0 || n > 255) throw AssemblyError(f.line, "skip count out of range");
                out_[f.at] = static_cast<uint8_t>(n);
            } else {
                // The offset is signed and counts from the end of the branch action. A 5-byte
                // branch at 10 has the base 15, so a label at 10 gives -5, stored as FB FF.
                long off = static_cast<long>(it->second) - static_cast<long>(f.base);
                if (off < INT16_MIN || off > INT16_MAX)
                    throw AssemblyError(f.line, "branch too far");
                out_[f.at] = static_cast<uint8_t>(off);
                out_[f.at + 1] = static_cast<uint8_t>(off >> 8);
            }
        }
        return std::move(out_);
    }

  private:
    // An operand written as zero that waits for a label. `skipCount` selects a one-byte count of
    // actions instead of a two-byte signed byte offset. The line number is kept because a missing
    // label shows up only at the end of the run.
    struct Fixup {
        size_t at = 0;    // where the operand goes
        size_t base = 0;  // the offset a branch counts from
        std::string label;
        int line = 0;
        bool skipCount = false;
    };

    // Statements up to a closing `}` line (nested) or the end. Leaves `i` on
    // the closing line.
    void Block(size_t& i, bool nested) {
        while (i < lines_.size()) {
            const Line& l = lines_[i];
            // Any line that begins with a closing brace ends the block, `} catch {` included. Try
            // then decides what the rest of such a line means.
            if (l.tokens[0].kind == Token::Kind::Punct && l.tokens[0].text == "}") {
                if (!nested) throw AssemblyError(l.number, "unmatched }");
                return;
            }
            Statement(i);
        }
        if (nested) throw AssemblyError(lines_.empty() ? 0 : lines_.back().number, "missing }");
    }

    // The start must be recorded before the bytes are appended, while the output size is still the
    // action's own offset.
    void Emit(Action code, std::span<const uint8_t> payload = {}) {
        starts_.push_back(out_.size());
        AppendAction(out_, code, payload);
    }

    // A nested body: returns its size in bytes; `i` moves past the `}` line
    // unless it continues (`} catch {`), where it stays.
    uint16_t Body(size_t& i, int line) {
        // The size is the growth of the output, so it includes the headers and bodies of anything
        // nested inside.
        size_t start = out_.size();
        // Steps off the line that opened the body. Block then stops on the line with the closing
        // brace, and `i` is still there on return, so the caller has to step past it.
        ++i;
        Block(i, true);
        size_t size = out_.size() - start;
        // The size fields in the function, With and Try headers are 16 bits wide.
        if (size > 0xFFFF) throw AssemblyError(line, "body over 65535 bytes");
        return static_cast<uint16_t>(size);
    }

    static bool EndsWithBrace(const Line& l) {
        return l.tokens.back().kind == Token::Kind::Punct && l.tokens.back().text == "{";
    }

    // Handles the statement at `i` and leaves `i` on the next one to read. A label emits nothing,
    // and `raw` is handled before the action table is consulted. Statements with a body move `i`
    // themselves and return early, so they must not reach the increment at the end.
    void Statement(size_t& i) {
        const Line& l = lines_[i];
        const auto& t = l.tokens;
        const std::string& head = t[0].text;
        // A line holding a single word that ends in a colon defines a label: `loop:` defines
        // `loop`. A name starting with a digit is a Number token and can't be one.
        if (t[0].kind == Token::Kind::Word && t.size() == 1 && head.size() > 1 &&
            head.back() == ':') {
            std::string name = head.substr(0, head.size() - 1);
            // The label takes the current output size, which is the offset of the next action or
            // the end of the code. emplace refuses a name that exists, so a duplicate is an error
            // rather than a redefinition.
            if (!labels_.emplace(name, out_.size()).second)
                throw AssemblyError(l.number, "label " + name + " twice");
            ++i;
            return;
        }
        if (Same(head, "raw")) {
            Raw(l);
            ++i;
            return;
        }
        if (t[0].kind != Token::Kind::Word) throw AssemblyError(l.number, "expected an action");
        const ActionInfo* info = FindAction(head);
        if (!info) throw AssemblyError(l.number, "unknown action " + head);
        // Operands start at token 1, after the action's name.
        Args a{l, 1};
        switch (info->operands) {
            case Operands::None:
                a.End();
                Emit(info->code);
                break;
            case Operands::Frame: {
                BitWriter w;
                w.U16(static_cast<uint16_t>(a.Integer(0, 0xFFFF)));
                a.End();
                Emit(info->code, w.Take());
                break;
            }
            case Operands::String: {
                BitWriter w;
                w.String(a.Str());
                a.End();
                Emit(info->code, w.Take());
                break;
            }
            case Operands::Url: {
                BitWriter w;
                w.String(a.Str());
                a.Comma();
                w.String(a.Str());
                a.End();
                Emit(info->code, w.Take());
                break;
            }
            case Operands::WaitForFrame: {
                BitWriter w;
                w.U16(static_cast<uint16_t>(a.Integer(0, 0xFFFF)));
                a.Comma();
                std::string label = a.WordText();
                a.End();
                w.U8(0);
                Emit(info->code, w.Take());
                // The skip count is the action's last byte, and counting starts with the action
                // that follows, so both offsets are taken after Emit.
                fixups_.push_back({out_.size() - 1, out_.size(), label, l.number, true});
                break;
            }
            case Operands::Skip: {
                std::string label = a.WordText();
                a.End();
                uint8_t zero = 0;
                Emit(info->code, std::span<const uint8_t>(&zero, 1));
                fixups_.push_back({out_.size() - 1, out_.size(), label, l.number, true});
                break;
            }
            case Operands::Branch: {
                uint8_t zero[2] = {0, 0};
                // A number is used as the byte offset itself, without any check that an action
                // starts there. A word is a label and goes through a fixup. The two can't be
                // confused, as label names are never Number tokens.
                if (a.PeekNumber()) {
                    long off = a.Integer(INT16_MIN, INT16_MAX);
                    a.End();
                    zero[0] = static_cast<uint8_t>(off);
                    zero[1] = static_cast<uint8_t>(off >> 8);
                    Emit(info->code, zero);
                } else {
                    std::string label = a.WordText();
                    a.End();
                    Emit(info->code, zero);
                    fixups_.push_back({out_.size() - 2, out_.size(), label, l.number, false});
                }
                break;
            }
            case Operands::Register:
            case Operands::Byte: {
                uint8_t r = static_cast<uint8_t>(a.Integer(0, 255));
                a.End();
                Emit(info->code, std::span<const uint8_t>(&r, 1));
                break;
            }
            case Operands::UrlMethod: {
                // The flags may come in any order, and if both get and post are given the last one
                // counts.
                UrlFlags f;
                while (!a.Done()) {
                    std::string w = a.WordText();
                    if (Same(w, "get"))
                        f.method = 1;
                    else if (Same(w, "post"))
                        f.method = 2;
                    else if (Same(w, "target"))
                        f.loadTarget = true;
                    else if (Same(w, "variables"))
                        f.loadVariables = true;
                    else
                        throw AssemblyError(l.number, "unknown GetURL2 flag " + w);
                }
                uint8_t b = EncodeUrlFlags(f);
                Emit(info->code, std::span<const uint8_t>(&b, 1));
                break;
            }
            case Operands::GotoFrame2: {
                GotoFrame2Operands g;
                while (!a.Done()) {
                    std::string w = a.WordText();
                    if (Same(w, "play")) {
                        g.play = true;
                    } else if (Same(w, "stop")) {
                        g.play = false;
                    } else if (Same(w, "bias")) {
                        // The tokenizer ends a word at `=`, so `bias=5` arrives as three tokens,
                        // the same as `bias = 5`.
                        a.Expect("=");
                        g.hasBias = true;
                        g.sceneBias = static_cast<uint16_t>(a.Integer(0, 0xFFFF));
                    } else {
                        throw AssemblyError(l.number, "unknown GotoFrame2 flag " + w);
                    }
                }
                Emit(info->code, EncodeGotoFrame2(g));
                break;
            }
            case Operands::Push: {
                std::vector<PushValue> values;
                // At least one value is required, unlike the constant pool below, which may be
                // empty.
                do {
                    values.push_back(a.Value());
                } while (a.TryComma());
                a.End();
                Emit(info->code, EncodePush(values));
                break;
            }
            case Operands::ConstantPool: {
                std::vector<std::string> pool;
                if (!a.Done()) {
                    do {
                        pool.push_back(a.Str());
                    } while (a.TryComma());
                }
                a.End();
                Emit(info->code, EncodeConstantPool(pool));
                break;
            }
            case Operands::DefineFunction:
            case Operands::DefineFunction2:
                Function(i, *info, a);
                return;
            case Operands::With: {
                if (!EndsWithBrace(l)) throw AssemblyError(l.number, "With needs {");
                // The size field follows the code byte and the two length bytes, hence 3 past the
                // action's start. The action's own length covers just this field, and the body
                // comes after it as ordinary actions.
                size_t at = out_.size() + 3;
                uint8_t zero[2] = {0, 0};
                Emit(info->code, zero);
                uint16_t size = Body(i, l.number);
                out_[at] = static_cast<uint8_t>(size);
                out_[at + 1] = static_cast<uint8_t>(size >> 8);
                ++i;
                return;
            }
            case Operands::Try:
                Try(i, a);
                return;
        }
        ++i;
    }

    // Writes the bytes exactly as given, adding no length. They are hex with or without 0x, and
    // the token kind is not checked because 9B reads as a Number and FF as a Word. The whole line
    // is recorded as one action start, so a skip counts it as one.
    void Raw(const Line& l) {
        std::vector<uint8_t> bytes;
        for (size_t k = 1; k < l.tokens.size(); ++k) {
            std::string w = l.tokens[k].text;
            if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) w = w.substr(2);
            char* end = nullptr;
            long v = std::strtol(w.c_str(), &end, 16);
            if (w.empty() || *end || v < 0 || v > 255)
                throw AssemblyError(l.number, "Raw takes hex bytes");
            bytes.push_back(static_cast<uint8_t>(v));
        }
        if (bytes.empty()) throw AssemblyError(l.number, "Raw needs a code");
        starts_.push_back(out_.size());
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }

    // Operands of one line, from token `k` on.
    struct Args {
        // Args is a cursor over one line, with `k` the next unread token. It keeps a reference,
        // which stays valid because `lines_` doesn't change after the constructor.
        const Line& l;
        size_t k;
        // An opening brace also counts as done, so that loops over optional flags stop before a
        // body. End() makes no such exception and rejects a brace where no body belongs.
        bool Done() const { return k >= l.tokens.size() || IsPunct("{"); }
        bool IsPunct(const char* p) const {
            return k < l.tokens.size() && l.tokens[k].kind == Token::Kind::Punct &&
                   l.tokens[k].text == p;
        }
        const Token& Next(const char* what) {
            if (k >= l.tokens.size())
                throw AssemblyError(l.number, std::string("expected ") + what);
            return l.tokens[k++];
        }
        void Expect(const char* p) {
            if (!IsPunct(p)) throw AssemblyError(l.number, std::string("expected ") + p);
            ++k;
        }
        void Comma() { Expect(","); }
        bool TryComma() {
            if (!IsPunct(",")) return false;
            ++k;
            return true;
        }
        void End() const {
            if (k < l.tokens.size())
                throw AssemblyError(l.number, "unexpected " + l.tokens[k].text);
        }
        bool PeekNumber() const {
            return k < l.tokens.size() && l.tokens[k].kind == Token::Kind::Number;
        }
        std::string Str() {
            const Token& t = Next("a string");
            if (t.kind != Token::Kind::String) throw AssemblyError(l.number, "expected a string");
            return t.text;
        }
        std::string WordText() {
            const Token& t = Next("a word");
            if (t.kind != Token::Kind::Word) throw AssemblyError(l.number, "expected a word");
            return t.text;
        }
        // Both bounds are inclusive. Base 0 lets strtol read the prefix, so 0x10 is 16 and 010 is
        // 8. The `*end` test rejects anything left over, such as the .5 of 1.5.
        long Integer(long lo, long hi) {
            const Token& t = Next("a number");
            char* end = nullptr;
            long v = std::strtol(t.text.c_str(), &end, 0);
            if (t.kind != Token::Kind::Number || *end || v < lo || v > hi)
                throw AssemblyError(l.number, "expected a whole number in range, not " + t.text);
            return v;
        }
        // The order of the tests decides the type. A quoted token is a String whatever it
        // contains, then come the prefixes and the keywords, and whatever remains must be a
        // number.
        PushValue Value() {
            const Token& t = Next("a value");
            PushValue v;
            if (t.kind == Token::Kind::String) {
                v.type = PushValue::Type::String;
                v.text = t.text;
                return v;
            }
            const std::string& w = t.text;
            // Something must follow the prefix. A bare `r:` falls through to the number reader and
            // is rejected there.
            auto prefixed = [&](std::string_view p) {
                return w.size() > p.size() && Same(std::string_view(w).substr(0, p.size()), p);
            };
            auto number = [&](std::string_view s) {
                std::string str(s);
                if (Same(str, "NaN")) return std::numeric_limits<double>::quiet_NaN();
                if (Same(str, "Infinity") || Same(str, "+Infinity"))
                    return std::numeric_limits<double>::infinity();
                if (Same(str, "-Infinity")) return -std::numeric_limits<double>::infinity();
                char* end = nullptr;
                double d = std::strtod(str.c_str(), &end);
                if (str.empty() || *end) throw AssemblyError(l.number, "bad number " + str);
                return d;
            };
            if (prefixed("r:") || prefixed("c:") || prefixed("c16:")) {
                size_t colon = w.find(':');
                char* end = nullptr;
                long idx = std::strtol(w.c_str() + colon + 1, &end, 10);
                // The colon's position tells the prefixes apart: 1 for `r:` and `c:`, 3 for
                // `c16:`. So `c16:300` is a Constant16 with index 300, while `c:300` is over 255
                // and throws.
                bool wide = colon == 3;
                long max = wide ? 0xFFFF : 0xFF;
                if (*end || idx < 0 || idx > max) throw AssemblyError(l.number, "bad index " + w);
                v.type = w[0] == 'r' || w[0] == 'R'
                             ? PushValue::Type::Register
                             : (wide ? PushValue::Type::Constant16 : PushValue::Type::Constant8);
                v.index = static_cast<uint16_t>(idx);
                return v;
            }
            if (prefixed("f:")) {
                v.type = PushValue::Type::Float;
                v.number = static_cast<float>(number(std::string_view(w).substr(2)));
                return v;
            }
            if (prefixed("d:")) {
                v.type = PushValue::Type::Double;
                v.number = number(std::string_view(w).substr(2));
                return v;
            }
            if (Same(w, "true") || Same(w, "false")) {
                v.type = PushValue::Type::Boolean;
                v.number = Same(w, "true") ? 1 : 0;
                return v;
            }
            if (Same(w, "null")) {
                v.type = PushValue::Type::Null;
                return v;
            }
            if (Same(w, "undefined")) {
                v.type = PushValue::Type::Undefined;
                return v;
            }
            double d = number(w);
            // A dot or exponent asks for a Double even if the value is whole, and the n catches
            // NaN and Infinity. So 5 is an Integer, 5.0 and 1e3 are Doubles, and 3000000000 is a
            // Double because it doesn't fit an int32_t.
            bool whole = w.find_first_of(".eEnN") == std::string::npos;
            if (whole && d >= INT32_MIN && d <= INT32_MAX) {
                v.type = PushValue::Type::Integer;
            } else {
                v.type = PushValue::Type::Double;
            }
            v.number = d;
            return v;
        }
    };

    // Reads an optional quoted name, the parameters in parentheses and, for DefineFunction2, flags
    // and `registers=N`, as in `(r2:x, y) registers=4 preloadThis {`. The header is emitted before
    // the body because the body's size isn't known yet.
    void Function(size_t& i, const ActionInfo& info, Args& a) {
        const Line& l = lines_[i];
        bool two = info.code == Action::DefineFunction2;
        FunctionHeader h;
        if (!a.Done() && l.tokens[a.k].kind == Token::Kind::String) h.name = a.Str();
        a.Expect("(");
        if (!a.IsPunct(")")) {
            do {
                FunctionHeader::Param p;
                std::string w = a.WordText();
                // For DefineFunction2, `r2:x` puts parameter x in register 2. The digits must run
                // right up to the colon, so `rq:x` is an error. In a plain DefineFunction the same
                // word is kept whole as the name.
                if (two && w.size() > 2 && (w[0] == 'r' || w[0] == 'R') &&
                    w.find(':') != std::string::npos) {
                    size_t colon = w.find(':');
                    char* end = nullptr;
                    long r = std::strtol(w.c_str() + 1, &end, 10);
                    if (end != w.c_str() + colon || r < 0 || r > 255)
                        throw AssemblyError(l.number, "bad register " + w);
                    p.reg = static_cast<uint8_t>(r);
                    p.name = w.substr(colon + 1);
                } else {
                    p.name = w;
                }
                h.params.push_back(std::move(p));
            } while (a.TryComma());
        }
        a.Expect(")");
        static constexpr std::pair<std::string_view, uint16_t> kFlags[] = {
            {"preloadThis", function_flags::kPreloadThis},
            {"suppressThis", function_flags::kSuppressThis},
            {"preloadArguments", function_flags::kPreloadArguments},
            {"suppressArguments", function_flags::kSuppressArguments},
            {"preloadSuper", function_flags::kPreloadSuper},
            {"suppressSuper", function_flags::kSuppressSuper},
            {"preloadRoot", function_flags::kPreloadRoot},
            {"preloadParent", function_flags::kPreloadParent},
            {"preloadGlobal", function_flags::kPreloadGlobal},
        };
        while (!a.Done()) {
            std::string w = a.WordText();
            if (!two) throw AssemblyError(l.number, "DefineFunction takes no flags");
            if (Same(w, "registers")) {
                a.Expect("=");
                h.registerCount = static_cast<uint8_t>(a.Integer(0, 255));
                continue;
            }
            auto f = std::find_if(std::begin(kFlags), std::end(kFlags),
                                  [&](const auto& e) { return Same(e.first, w); });
            if (f == std::end(kFlags)) throw AssemblyError(l.number, "unknown flag " + w);
            h.flags |= f->second;
        }
        if (!EndsWithBrace(l)) throw AssemblyError(l.number, "a function needs {");
        Emit(info.code, EncodeFunction(info.code, h));
        // The size is the last field EncodeFunction writes. It is remembered as an index, not a
        // pointer, because the body's actions may reallocate the output.
        size_t sizeAt = out_.size() - 2;
        uint16_t size = Body(i, l.number);
        out_[sizeAt] = static_cast<uint8_t>(size);
        out_[sizeAt + 1] = static_cast<uint8_t>(size >> 8);
        ++i;
    }

    // The header is written first to reserve its bytes, then the bodies, then the header again
    // with the real sizes and flags. `catch` on the Try line only names the variable ("e") or
    // register (r:3) for the exception, while a `} catch {` line is what sets `hasCatch`.
    void Try(size_t& i, Args& a) {
        const Line& l = lines_[i];
        TryHeader h;
        while (!a.Done()) {
            std::string w = a.WordText();
            if (!Same(w, "catch")) throw AssemblyError(l.number, "Try takes catch NAME or r:N");
            if (a.k < l.tokens.size() && l.tokens[a.k].kind == Token::Kind::String) {
                h.catchName = a.Str();
            } else {
                std::string r = a.WordText();
                char* end = nullptr;
                long n = r.size() > 2 ? std::strtol(r.c_str() + 2, &end, 10) : -1;
                if (r.size() <= 2 || (r[0] != 'r' && r[0] != 'R') || r[1] != ':' || *end || n < 0 ||
                    n > 255)
                    throw AssemblyError(l.number, "bad catch register " + r);
                h.catchInRegister = true;
                h.catchRegister = static_cast<uint8_t>(n);
            }
        }
        if (!EndsWithBrace(l)) throw AssemblyError(l.number, "Try needs {");
        // Records the start by hand since this calls AppendAction rather than Emit. The catch name
        // or register is already known here, so the reserved payload has its final length.
        starts_.push_back(out_.size());
        size_t header = out_.size();
        AppendAction(out_, Action::Try, EncodeTry(h));
        h.trySize = Body(i, l.number);
        // `} catch {` and `} finally {` continue on the closing line.
        for (;;) {
            // Body left `i` on a closing line, which exists because Block throws when the source
            // ends first.
            const Line& c = lines_[i];
            if (c.tokens.size() == 3 && c.tokens[1].kind == Token::Kind::Word &&
                c.tokens[2].text == "{") {
                // One catch at most, and it must come before finally. Body then starts from this
                // same line, which closes one block and opens the next.
                if (Same(c.tokens[1].text, "catch") && !h.hasCatch && !h.hasFinally) {
                    h.hasCatch = true;
                    h.catchSize = Body(i, c.number);
                    continue;
                }
                if (Same(c.tokens[1].text, "finally") && !h.hasFinally) {
                    h.hasFinally = true;
                    h.finallySize = Body(i, c.number);
                    continue;
                }
                throw AssemblyError(c.number, "unexpected " + c.tokens[1].text);
            }
            if (c.tokens.size() != 1) throw AssemblyError(c.number, "expected }");
            break;
        }
        ++i;
        std::vector<uint8_t> payload = EncodeTry(h);
        // Skips the code byte and the two length bytes. Only flags and sizes differ from the first
        // encoding, so the payload fits exactly and doesn't touch the first action of the try
        // body.
        std::copy(payload.begin(), payload.end(), out_.begin() + static_cast<long>(header) + 3);
    }

    std::vector<Line> lines_;
    std::vector<uint8_t> out_;
    std::vector<size_t> starts_;  // offsets of the actions, in order
    // Offsets into `out_` by exact, case-sensitive name. There is one set for the whole source, so
    // a label in a nested body can't reuse a name from outside it.
    std::map<std::string, size_t> labels_;
    std::vector<Fixup> fixups_;
};

}  // namespace

// An empty source gives an empty result, and no end action is added by itself. Errors in the text
// throw AssemblyError with the line number, but a payload over 65535 bytes throws
// std::invalid_argument from AppendAction, without one.
std::vector<uint8_t> Assemble(std::string_view source) {
    return Assembler(source).Run();
}

}  // namespace zel::swf::writer
