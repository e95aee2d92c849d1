/*
 * Turns the text of an events file into a list of InputEvent values in two passes.
 * ParseInputEvents first has Reader build a tree of Json values from the whole text, then walks
 * the top array and checks each record. Reader is recursive descent over one shared position, i_:
 * each step starts where the last one stopped and moves it on. The first false ends the parse, and
 * i_ then gives the byte for the error message.
 */
#include "input_events.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>

namespace zel::tools {
namespace {

// A small JSON reader: enough for flat event records, strict about syntax,
// bounded in nesting so that hostile text cannot exhaust the stack.
struct Json {
    // Tells which of the fields below holds the value. A Bool keeps only its type, so true and
    // false look alike afterwards.
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;
};

class Reader {
  public:
    // Keeps a reference, so the text must outlive the reader. i_ is not reset, so a reader serves
    // for one document.
    explicit Reader(const std::string& s) : s_(s) {}
    bool Document(Json& out, std::string& error) {
        if (!Value(out, 0)) {
            error = "bad JSON near byte " + std::to_string(i_);
            return false;
        }
        Space();
        if (i_ != s_.size()) {
            error = "text after the JSON value at byte " + std::to_string(i_);
            return false;
        }
        return true;
    }

  private:
    static constexpr int kMaxDepth = 32;
    void Space() {
        // The cast matters: isspace is undefined for a negative char, which UTF-8 bytes can be.
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_])))
            ++i_;
    }
    bool Literal(const char* word) {
        size_t n = std::char_traits<char>::length(word);
        if (s_.compare(i_, n, word) != 0) return false;
        i_ += n;
        return true;
    }
    // Expects i_ on the opening quote, so callers skip spaces first. It appends to `out`, which
    // must start empty.
    bool String(std::string& out) {
        if (i_ >= s_.size() || s_[i_] != '"') return false;
        ++i_;
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c == '\\') {
                if (i_ >= s_.size()) return false;
                char e = s_[i_++];
                if (e == 'u') {
                    if (i_ + 4 > s_.size()) return false;
                    i_ += 4;  // not needed for event names: kept out
                    out += '?';
                    continue;
                }
                // The two strings pair up by index: 'n' is at 5 in `from`, and `to` has the
                // newline at 5.
                const std::string from = "\"\\/bfnrt", to = "\"\\/\b\f\n\r\t";
                size_t k = from.find(e);
                if (k == std::string::npos) return false;
                c = to[k];
            }
            out += c;
        }
        // The loop also ends when the text runs out, which means the closing quote is missing.
        if (i_ >= s_.size()) return false;
        ++i_;
        return true;
    }
    bool Value(Json& v, int depth) {
        // The outermost value has depth 0, so 33 nested arrays pass, but a value inside the
        // innermost fails.
        if (depth > kMaxDepth) return false;
        Space();
        if (i_ >= s_.size()) return false;
        char c = s_[i_];
        if (c == '{') {
            ++i_;
            v.type = Json::Type::Object;
            Space();
            // The empty object is settled here because the loop insists on a key, which also makes
            // {"a":1,} fail.
            if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
            for (;;) {
                Space();
                std::string key;
                if (!String(key)) return false;
                Space();
                if (i_ >= s_.size() || s_[i_++] != ':') return false;
                Json item;
                if (!Value(item, depth + 1)) return false;
                // With a repeated key, the last value wins.
                v.members[key] = std::move(item);
                Space();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                return i_ < s_.size() && s_[i_++] == '}';
            }
        }
        if (c == '[') {
            ++i_;
            v.type = Json::Type::Array;
            Space();
            if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
            for (;;) {
                Json item;
                if (!Value(item, depth + 1)) return false;
                v.items.push_back(std::move(item));
                Space();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                return i_ < s_.size() && s_[i_++] == ']';
            }
        }
        if (c == '"') {
            v.type = Json::Type::String;
            return String(v.text);
        }
        if (Literal("true") || Literal("false")) {
            v.type = Json::Type::Bool;
            return true;
        }
        if (Literal("null")) return true;
        const char* start = s_.c_str() + i_;
        char* end = nullptr;
        // The string's terminating null stops strtod at the end of the text. In "[12, 34]" it
        // starts at byte 1 and reads two characters, leaving i_ at 3, on the comma.
        v.number = std::strtod(start, &end);
        if (end == start || !std::isfinite(v.number)) return false;
        v.type = Json::Type::Number;
        i_ += static_cast<size_t>(end - start);
        return true;
    }
    const std::string& s_;
    size_t i_ = 0;
};

}  // namespace

bool ParseInputEvents(const std::string& json, std::vector<InputEvent>& out, std::string& error) {
    Json doc;
    if (!Reader(json).Document(doc, error)) return false;
    if (doc.type != Json::Type::Array) {
        error = "the events are not a JSON array";
        return false;
    }
    // Events are appended to `out`, which is not cleared; after a failure it still holds those
    // before the bad record.
    for (const Json& e : doc.items) {
        if (e.type != Json::Type::Object) {
            error = "an event that is not an object";
            return false;
        }
        auto type = e.members.find("type");
        if (type == e.members.end() || type->second.type != Json::Type::String) {
            error = "an event without a type";
            return false;
        }
        InputEvent ev;
        const std::string& t = type->second.text;
        // An unknown type is no error: it is stored as Other, and the caller passes over it.
        ev.kind = t == "MouseMove"   ? InputEvent::Kind::Move
                  : t == "MouseDown" ? InputEvent::Kind::Down
                  : t == "MouseUp"   ? InputEvent::Kind::Up
                  : t == "Wait"      ? InputEvent::Kind::Wait
                                     : InputEvent::Kind::Other;
        if (ev.kind == InputEvent::Kind::Move || ev.kind == InputEvent::Kind::Down ||
            ev.kind == InputEvent::Kind::Up) {
            auto pos = e.members.find("pos");
            if (pos == e.members.end() || pos->second.type != Json::Type::Array ||
                pos->second.items.size() != 2 || pos->second.items[0].type != Json::Type::Number ||
                pos->second.items[1].type != Json::Type::Number) {
                error = "a " + t + " event without \"pos\": [x, y]";
                return false;
            }
            ev.x = pos->second.items[0].number;
            ev.y = pos->second.items[1].number;
        }
        out.push_back(ev);
    }
    return true;
}

}  // namespace zel::tools
