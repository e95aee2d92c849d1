/*
 * Turns a block of action bytes into assembler text. The block is scanned for branch and skip
 * targets, then walked record by record, and a record that opens a body sends that body back
 * through the same scan and walk one indent deeper. All positions are offsets from the start of
 * the whole block, also inside bodies, so labels mean the same at every depth. A record whose text
 * could not carry all its bytes is written as hex instead. The offsets named and the labels really
 * printed are compared at the end, which decides whether the whole walk is repeated.
 */
#include "swf/actions/disassembler.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "swf/actions/action_reader.h"
#include "swf/actions/action_set.h"

namespace zel::swf {
namespace {

// Bytes from 0x20 up pass through unchanged, so UTF-8 text stays readable. The cast to unsigned
// char matters where char is signed: without it a byte such as 0xC3 would be negative, count as
// below 0x20 and be escaped.
std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(c));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// Seventeen significant digits are enough for any finite double to read back as the same value. So
// 3 prints as "3" and becomes "3.0", 0.5 stays "0.5", and 1e+20 is left alone because it has an
// exponent.
std::string Number(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    std::string s = buf;
    // The assembler reads a plain whole number as an integer.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

class Disassembler {
  public:
    explicit Disassembler(std::span<const uint8_t> b) : block_(b) {}

    // Only numeric_ has to survive from the first pass to the second, so the sets that describe
    // one pass are emptied here and it is not.
    std::string Run() {
        // A branch into the middle of a record has no label to name: a
        // second pass prints such branches as offsets.
        for (int pass = 0; pass < 2; ++pass) {
            out_.clear();
            labels_.clear();
            printed_.clear();
            referenced_.clear();
            FindLabels(0, block_.size());
            Range(0, block_.size(), 0);
            bool missing = false;
            // A target that was named but whose label line never came out would leave the text
            // with an undefined label. Putting it in numeric_ makes the next pass avoid the name.
            for (size_t at : referenced_) {
                if (!printed_.contains(at)) {
                    numeric_.insert(at);
                    missing = true;
                }
            }
            if (!missing) break;
        }
        return out_;
    }

  private:
    // The branch targets inside [from, to), and the skip targets of
    // WaitForFrame, so that they can be printed as labels.
    void FindLabels(size_t from, size_t to) {
        // The scan does not jump over bodies: a function's header record is followed directly by
        // its code, so those records are walked here too. It ends at the first record that cannot
        // be read, which is why each body is scanned again when it is printed.
        std::vector<size_t> starts;
        size_t pos = from;
        ActionRecord r;
        std::vector<std::pair<size_t, int>> skips;  // (index of action, count)
        while (pos < to && ReadActionRecord(block_.first(to), pos, r)) {
            starts.push_back(pos);
            auto code = static_cast<Action>(r.code);
            if (code == Action::Jump || code == Action::If) {
                PayloadCursor c{r.payload};
                auto off = static_cast<int16_t>(c.U16());
                // Offsets count from the end of the branch record. A branch at 10 that ends at 15
                // with offset -15 goes to 0. A target equal to the block's size is accepted, since
                // a branch may leave at the very end.
                int64_t target = static_cast<int64_t>(r.next) + off;
                if (c.ok && target >= 0 && target <= static_cast<int64_t>(block_.size()))
                    labels_.insert(static_cast<size_t>(target));
            } else if (code == Action::WaitForFrame || code == Action::WaitForFrame2) {
                PayloadCursor c{r.payload};
                if (code == Action::WaitForFrame) c.U16();
                uint8_t n = c.U8();
                // The branch's own start is already in the list, so its size is the index of the
                // record that follows. For the third record with a count of 2 that gives 3 + 2 =
                // 5, the sixth record, with the fourth and fifth skipped.
                if (c.ok) skips.emplace_back(starts.size(), n);
            }
            pos = r.next;
        }
        // The end of the scan counts as one more start, so that a skip over exactly the remaining
        // records finds an entry. A count reaching further is held to that same end.
        starts.push_back(pos);
        for (auto [index, n] : skips) {
            size_t at = index + n;
            if (at < starts.size()) skipLabels_.insert(starts[at]);
            labels_.insert(at < starts.size() ? starts[at] : pos);
        }
    }

    // The name is the offset itself, so L12 stands at byte 12. Names are therefore unique and the
    // same in both passes, with no table to keep.
    static std::string Label(size_t at) { return "L" + std::to_string(at); }

    void PrintLabel(int indent, size_t at) {
        Line(indent, Label(at) + ":");
        printed_.insert(at);
    }

    void Line(int indent, const std::string& s) {
        out_.append(static_cast<size_t>(indent) * 4, ' ');
        out_ += s;
        out_ += '\n';
    }

    // Writes the bytes of [from, to) as they are, for example "Raw 96 02 00". The small buffer
    // holds a space, two hex digits and the terminator.
    void RawLine(int indent, size_t from, size_t to) {
        std::string s = "Raw";
        char buf[4];
        for (size_t i = from; i < to; ++i) {
            std::snprintf(buf, sizeof buf, " %02X", block_[i]);
            s += buf;
        }
        Line(indent, s);
    }

    // Prints the records in [from, to) at `indent`.
    void Range(size_t from, size_t to, int indent) {
        size_t pos = from;
        while (pos < to) {
            // The label goes out before the record is read, so a branch to a closing zero byte
            // still finds its label. Inside a body it stands one level further out than the
            // records.
            if (labels_.contains(pos) && !printed_.contains(pos))
                PrintLabel(indent > 0 ? indent - 1 : 0, pos);
            ActionRecord r;
            // The view is cut at `to` but still starts at the block's beginning. That keeps a
            // record from running past its body while its offsets stay those of the whole block.
            if (!ReadActionRecord(block_.first(to), pos, r)) {
                // At the top level a zero byte ends the listing without a line of its own. Inside
                // a body the same byte must be shown, because the body's size counts it.
                // Everything up to `to` then goes into one Raw line, as there is no later record
                // boundary to resume from.
                if (block_[pos] != 0 || indent > 0) RawLine(indent, pos, to);
                return;
            }
            pos = Record(r, to, indent);
        }
        // A label at the end of a body is not printed here: the enclosing walk reaches the same
        // offset after the closing brace and prints it there. Only the outermost range has nobody
        // after it to do so.
        if (labels_.contains(to) && indent == 0 && !printed_.contains(to)) PrintLabel(0, to);
    }

    // Prints one record (with the bodies that follow it); the offset after.
    size_t Record(const ActionRecord& r, size_t to, int indent) {
        const ActionInfo* info = FindAction(r.code);
        if (!info) {
            RawLine(indent, r.offset, r.next);
            return r.next;
        }
        std::string s(info->name);
        // Most cases read their operands through this cursor and leave the switch to the check at
        // the bottom, which compares it with the payload's size. Cases that decode the payload in
        // another way either return themselves or move the cursor.
        PayloadCursor c{r.payload};
        // Each use comes before any line of the record is printed, so the text built so far is
        // simply dropped. For a record with a body only the header becomes Raw; the walk goes on
        // at r.next and shows the body's records at the current indent.
        auto raw = [&] {
            RawLine(indent, r.offset, r.next);
            return r.next;
        };
        switch (info->operands) {
            case Operands::None:
                if (!r.payload.empty()) return raw();
                break;
            case Operands::Frame:
                s += " " + std::to_string(c.U16());
                break;
            case Operands::String:
                s += " " + Quote(c.String());
                break;
            case Operands::Url: {
                std::string url = c.String();
                std::string target = c.String();
                s += " " + Quote(url) + ", " + Quote(target);
                break;
            }
            case Operands::WaitForFrame:
            case Operands::Skip: {
                uint16_t frame = info->operands == Operands::WaitForFrame ? c.U16() : 0;
                // The count is read only to move the cursor on. The text names the target instead,
                // and SkipTarget reads the count again for itself.
                c.U8();
                if (info->operands == Operands::WaitForFrame)
                    s += " " + std::to_string(frame) + ",";
                // The label FindLabels put after the skipped actions.
                size_t target = SkipTarget(r);
                // Unlike a branch, a skip has no offset form to fall back on, so a target without
                // a printed label turns the whole record into Raw.
                if (numeric_.contains(target)) return raw();
                referenced_.insert(target);
                s += " " + Label(target);
                break;
            }
            case Operands::Branch: {
                auto off = static_cast<int16_t>(c.U16());
                int64_t target = static_cast<int64_t>(r.next) + off;
                auto at = static_cast<size_t>(target);
                if (target >= 0 && target <= static_cast<int64_t>(block_.size()) &&
                    !numeric_.contains(at)) {
                    referenced_.insert(at);
                    s += " " + Label(at);
                } else {
                    // A forward offset gets an explicit plus sign, as in "+5", while a negative
                    // one brings its own minus. This form is used for targets outside the block
                    // and for those the first pass found without a label.
                    s += (off >= 0 ? " +" : " ") + std::to_string(off);
                }
                break;
            }
            case Operands::Register:
            case Operands::Byte:
                s += " " + std::to_string(c.U8());
                break;
            case Operands::UrlMethod: {
                UrlFlags f = DecodeUrlFlags(c.U8());
                if (f.method == 1) s += " get";
                if (f.method == 2) s += " post";
                if (f.loadTarget) s += " target";
                if (f.loadVariables) s += " variables";
                // Method 3 and the bits in 0x3C have no word in the text, so writing the record by
                // name would lose them.
                if (f.method == 3 || (r.payload.size() == 1 && (r.payload[0] & 0x3C))) return raw();
                break;  // c has read the byte
            }
            case Operands::GotoFrame2: {
                GotoFrame2Operands g;
                // The payload must be one flag byte, plus two bytes for the bias if there is one.
                // Other flag bits or a different length would not show in the text.
                if (!DecodeGotoFrame2(r.payload, g) || (r.payload[0] & ~3) ||
                    r.payload.size() != (g.hasBias ? 3u : 1u))
                    return raw();
                s += g.play ? " play" : " stop";
                if (g.hasBias) s += " bias=" + std::to_string(g.sceneBias);
                // The operands were decoded from the payload directly, so the cursor is still at 0
                // and has to be moved by hand for the final check.
                c.pos = r.payload.size();
                break;
            }
            case Operands::Push: {
                std::vector<PushValue> values;
                if (!DecodePush(r.payload, values) || values.empty()) return raw();
                for (size_t i = 0; i < values.size(); ++i) {
                    s += i ? ", " : " ";
                    s += PushText(values[i]);
                }
                Line(indent, s);
                return r.next;
            }
            case Operands::ConstantPool: {
                std::vector<std::string> pool;
                // Two bytes of count, then each string with its terminating zero: "a" and "bc"
                // need 2 + 2 + 3 = 7 bytes. A payload of another length holds something the text
                // would not show.
                if (!DecodeConstantPool(r.payload, pool) || 2 + Size(pool) != r.payload.size())
                    return raw();
                for (size_t i = 0; i < pool.size(); ++i)
                    s += (i ? ", " : " ") + Quote(pool[i]);
                Line(indent, s);
                return r.next;
            }
            case Operands::DefineFunction:
            case Operands::DefineFunction2: {
                FunctionHeader h;
                bool two = info->operands == Operands::DefineFunction2;
                // The code must fit in what is left of the enclosing body, not merely in the
                // block, or the nested walk would run over the outer body's end.
                if (!DecodeFunction(info->code, r.payload, h) || h.codeSize > to - r.next)
                    return raw();
                if (!h.name.empty()) s += " " + Quote(h.name);
                s += " (";
                for (size_t i = 0; i < h.params.size(); ++i) {
                    if (i) s += ", ";
                    // A parameter kept in a register is written with it, as in "r2:name". Register
                    // 0 means none and leaves just the name.
                    if (two && h.params[i].reg) s += "r" + std::to_string(h.params[i].reg) + ":";
                    s += h.params[i].name;
                }
                s += ")";
                if (two) {
                    s += " registers=" + std::to_string(h.registerCount);
                    static constexpr std::pair<const char*, uint16_t> kFlags[] = {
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
                    for (auto [name, bit] : kFlags) {
                        if (h.flags & bit) s += std::string(" ") + name;
                    }
                    // The nine flags above cover the low nine bits. A higher bit has no name to
                    // print.
                    if (h.flags & 0xFE00) return raw();
                }
                if (h.params.size() > 0 && !ParamsPrintable(h)) return raw();
                Line(indent, s + " {");
                // This must come before the Range call, which prints only labels that are already
                // in the set.
                FindLabels(r.next, r.next + h.codeSize);
                Range(r.next, r.next + h.codeSize, indent + 1);
                Line(indent, "}");
                // Returning the offset past the body keeps the caller from printing its records a
                // second time.
                return r.next + h.codeSize;
            }
            case Operands::With: {
                uint16_t size = c.U16();
                if (!c.ok || r.payload.size() != 2 || size > to - r.next) return raw();
                Line(indent, s + " {");
                FindLabels(r.next, r.next + size);
                Range(r.next, r.next + size, indent + 1);
                Line(indent, "}");
                return r.next + size;
            }
            case Operands::Try: {
                TryHeader t;
                if (!DecodeTry(r.payload, t)) return raw();
                size_t total = size_t{t.trySize} + t.catchSize + t.finallySize;
                // The three bodies together must fit in the enclosing range. Flag bits above the
                // low three, or a size given for a part that the flags say is absent, would be
                // lost in the text.
                if (total > to - r.next || (r.payload[0] & ~7) || (!t.hasCatch && t.catchSize) ||
                    (!t.hasFinally && t.finallySize))
                    return raw();
                if (t.catchInRegister)
                    s += " catch r:" + std::to_string(t.catchRegister);
                else if (!t.catchName.empty())
                    s += " catch " + Quote(t.catchName);
                else
                    return raw();  // an empty name does not assemble back
                Line(indent, s + " {");
                // The bodies lie one after another. With the header ending at 20 and sizes 10, 6
                // and 4 they are [20, 30), [30, 36) and [36, 40), and the walk resumes at 40.
                size_t at = r.next;
                FindLabels(at, at + t.trySize);
                Range(at, at + t.trySize, indent + 1);
                at += t.trySize;
                if (t.hasCatch) {
                    Line(indent, "} catch {");
                    FindLabels(at, at + t.catchSize);
                    Range(at, at + t.catchSize, indent + 1);
                    at += t.catchSize;
                }
                if (t.hasFinally) {
                    Line(indent, "} finally {");
                    FindLabels(at, at + t.finallySize);
                    Range(at, at + t.finallySize, indent + 1);
                    at += t.finallySize;
                }
                Line(indent, "}");
                return at;
            }
        }
        // Catches operands cut short as well as bytes left over after them. In both cases the
        // named form would not stand for the whole payload.
        if (!c.ok || c.pos != r.payload.size()) return raw();
        Line(indent, s);
        return r.next;
    }

    // Parameter names are printed without quotes, so a name that is empty or holds a space, comma
    // or bracket would blur the list's structure.
    static bool ParamsPrintable(const FunctionHeader& h) {
        for (const auto& p : h.params) {
            if (p.name.empty()) return false;
            for (char ch : p.name) {
                bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                          (ch >= '0' && ch <= '9') || ch == '_' || ch == '$';
                if (!ok) return false;
            }
        }
        return true;
    }

    static size_t Size(const std::vector<std::string>& pool) {
        size_t n = 0;
        for (const auto& s : pool)
            n += s.size() + 1;
        return n;
    }

    // Counts records from the skip's end through the whole block and stops early at one that
    // cannot be read. FindLabels counts within its own range; if the two differ and no label is
    // printed at this target, the second pass writes the record as Raw.
    size_t SkipTarget(const ActionRecord& r) const {
        PayloadCursor c{r.payload};
        if (static_cast<Action>(r.code) == Action::WaitForFrame) c.U16();
        int n = c.U8();
        size_t pos = r.next;
        ActionRecord next;
        for (int i = 0; i < n && ReadActionRecord(block_, pos, next); ++i)
            pos = next.next;
        return pos;
    }

    // The prefixes keep apart values that look alike but are stored differently: 3 is an integer,
    // f:3.0 a float and d:3.0 a double. In the same way c: and c16: record the width of a
    // constant's index.
    static std::string PushText(const PushValue& v) {
        switch (v.type) {
            case PushValue::Type::String:
                return Quote(v.text);
            case PushValue::Type::Float:
                return "f:" + Number(v.number);
            case PushValue::Type::Null:
                return "null";
            case PushValue::Type::Undefined:
                return "undefined";
            case PushValue::Type::Register:
                return "r:" + std::to_string(v.index);
            case PushValue::Type::Boolean:
                return v.number != 0 ? "true" : "false";
            case PushValue::Type::Double:
                return "d:" + Number(v.number);
            case PushValue::Type::Integer:
                return std::to_string(static_cast<int32_t>(v.number));
            case PushValue::Type::Constant8:
                return "c:" + std::to_string(v.index);
            case PushValue::Type::Constant16:
                return "c16:" + std::to_string(v.index);
        }
        return "undefined";
    }

    // A view only: the caller's bytes must stay in place while Run works.
    std::span<const uint8_t> block_;
    std::set<size_t> labels_;
    std::set<size_t> skipLabels_;
    // printed_ has the offsets whose label line is out, referenced_ those named by an operand in
    // this pass, and numeric_ those that must not be named at all.
    std::set<size_t> printed_, referenced_, numeric_;
    std::string out_;
};

}  // namespace

std::string Disassemble(std::span<const uint8_t> block) {
    return Disassembler(block).Run();
}

}  // namespace zel::swf
