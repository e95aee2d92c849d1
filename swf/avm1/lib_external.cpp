// flash.external.ExternalInterface. A saver has no container to call into:
// available is false, call answers null and addCallback false. The class's
// helpers that turn values into the XML of its calls and back are there all
// the same, as movies (and their tests) reach them directly.
#include <string>

#include "swf/avm1/internal.h"
#include "swf/avm1/lib_support.h"

namespace zel::swf::avm1 {
namespace {

// The helpers call one another as the runtime's script versions of them do,
// each call one level of the machine's recursion limit (a value that holds
// itself ends there).
class Depth {
  public:
    // The counter belongs to one converter object, so it measures the nesting of a single
    // conversion. A nested array takes two levels, one for Value_ or Node and one for Array, so
    // the limit is reached at about half as many nested arrays.
    Depth(Machine& m, int& level) : level_(level) {
        if (++level_ > m.Limits().maxCallDepth) {
            // A constructor that throws never has its destructor run, so the level is given back
            // by hand here.
            --level_;
            throw ScriptAbort{ScriptAbort::Why::Nesting};
        }
        m.Charge(1);
    }
    // Runs on normal returns and on exceptions alike, so a sibling value starts from its parent's
    // level.
    ~Depth() { --level_; }
    // A copy would lower the shared counter a second time when destroyed.
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;

  private:
    int& level_;
};

// What the string helpers answer: null for no argument or an empty text.
bool TextArgument(CallArgs& c, std::string& out) {
    // The test is on the count, so an undefined passed explicitly is still converted to text.
    if (c.Count() == 0) return false;
    out = c.m.ToString(c.Arg(0)).String();
    return !out.empty();
}

// Works in one pass over the input and never looks at its own output, so the ampersands it adds
// are not escaped again: a<b becomes a&lt;b.
std::string EscapeXml(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += ch;
        }
    }
    return out;
}

// Scans left to right without reading replaced text again, so &amp;lt; becomes &lt; and not a bare
// bracket. Anything that is not one of the five entities, a numeric reference for instance, is
// copied as it stands.
std::string UnescapeXml(std::string_view s) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        bool replaced = false;
        if (s[i] == '&') {
            for (const auto& [entity, ch] : kEntities) {
                // substr stops at the end of the text, so an entity cut short there simply
                // compares unequal.
                if (s.substr(i, entity.size()) == entity) {
                    out += ch;
                    i += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += s[i++];
    }
    return out;
}

Value EscapeXmlFn(CallArgs& c) {
    std::string s;
    return TextArgument(c, s) ? Value(Str(EscapeXml(s))) : Value::Null();
}

Value UnescapeXmlFn(CallArgs& c) {
    std::string s;
    return TextArgument(c, s) ? Value(Str(UnescapeXml(s))) : Value::Null();
}

Value JsQuoteString(CallArgs& c) {
    std::string s;
    if (!TextArgument(c, s)) return Value::Null();
    std::string out;
    for (char ch : s) {
        if (ch == '"') out += '\\';
        out += ch;
    }
    return Value(Str(out));
}

// ---- Values to XML -----------------------------------------------------------

class ToXml {
  public:
    // Each script call makes its own converter, so the level starts at 0 and is shared by all the
    // recursion below.
    explicit ToXml(Machine& m) : m_(m) {}

    // Picks the element by type and recurses for containers. Array and Object_ come back here for
    // each member, which is how nested data is written and where a cycle uses up its levels.
    std::string Value_(const Value& v) {
        Depth d(m_, level_);
        switch (v.GetType()) {
            case Type::Undefined:
                return "<undefined/>";
            case Type::Null:
                return "<null/>";
            case Type::Boolean:
                return v.AsBool() ? "<true/>" : "<false/>";
            case Type::Number:
                return "<number>" + Text(v) + "</number>";
            case Type::String: {
                // An empty text escapes to null, which joins as "null".
                std::string s = v.AsString().String();
                return "<string>" + (s.empty() ? std::string("null") : EscapeXml(s)) + "</string>";
            }
            case Type::Object:
                break;
        }
        // Every other type has returned by now, so the value is an object. Functions are sorted
        // out before the length test and the object case can take them.
        if (v.AsObject()->IsFunction()) return "<null/>";
        // Whatever has a length goes as an array (strings and arguments too).
        if (!m_.Get(v, m_.N().length).IsUndefined()) return Array(v);
        return Object_(v);
    }

    std::string Array(const Value& v) {
        Depth d(m_, level_);
        std::string out = "<array>";
        // The length is read once, so a getter that adds elements on the way does not lengthen the
        // loop. An array holding only true gives <array><property
        // id="0"><true/></property></array>.
        for (int64_t i = 0, n = LengthOf(m_, v); i < n; ++i) {
            std::string id = std::to_string(i);
            Append(out, "<property id=\"" + id + "\">" + Value_(Element(v, id)) + "</property>");
        }
        return out + "</array>";
    }

    // The arguments of a call: all but the first (the name of the function).
    std::string Arguments(const Value& v) {
        Depth d(m_, level_);
        std::string out = "<arguments>";
        // Starts at 1 to pass over the name: ["f", true] gives <arguments><true/></arguments>.
        for (int64_t i = 1, n = LengthOf(m_, v); i < n; ++i)
            Append(out, Value_(Element(v, std::to_string(i))));
        return out + "</arguments>";
    }

    // A value that is not an object has no names to list and gives an empty object element.
    std::string Object_(const Value& v) {
        Depth d(m_, level_);
        std::string out = "<object>";
        if (Object* o = v.ToObjectOrNull()) {
            for (const Str& name : m_.EnumerableNames(o)) {
                Append(out, "<property id=\"" + name.String() + "\">" + Value_(m_.Get(v, name)) +
                                "</property>");
            }
        }
        return out + "</object>";
    }

  private:
    Value Element(const Value& v, const std::string& index) {
        // Characters of a string are no elements.
        if (!v.IsObject()) return Value();
        return m_.Get(v, m_.Intern(index));
    }
    std::string Text(const Value& v) { return m_.ToString(v).String(); }
    void Append(std::string& out, const std::string& more) {
        // The work is charged and the heap asked for the whole new size before the text grows, so
        // a limit that throws does so ahead of the append. Pieces under 64 bytes charge nothing
        // here; the Depth of each nested call still does.
        m_.Charge(static_cast<int64_t>(more.size() / 64));
        m_.GetHeap().Reserve(out.size() + more.size());
        out += more;
    }
    Machine& m_;
    int level_ = 0;
};

Value ToXmlFn(CallArgs& c) {
    return Value(Str(ToXml(c.m).Value_(c.Arg(0))));
}
// This helper and the two after it go straight to one form, without the type dispatch of Value_.
Value ArrayToXmlFn(CallArgs& c) {
    return Value(Str(ToXml(c.m).Array(c.Arg(0))));
}
Value ArgumentsToXmlFn(CallArgs& c) {
    return Value(Str(ToXml(c.m).Arguments(c.Arg(0))));
}
Value ObjectToXmlFn(CallArgs& c) {
    return Value(Str(ToXml(c.m).Object_(c.Arg(0))));
}

// ---- XML to values -------------------------------------------------------------

class ToAs {
  public:
    // As with ToXml, one converter serves one script call and holds that call's nesting level.
    explicit ToAs(Machine& m) : m_(m) {}

    // One value node: <null/>, <true/>, <string>text</string>, <array>...
    Value Node(const Value& node) {
        Depth d(m_, level_);
        Value name = m_.Get(node, m_.Intern("nodeName"));
        // Compares the node's name through the machine's own loose equality, so a value without a
        // nodeName matches none of these and ends as undefined.
        auto is = [&](const char* s) { return m_.LooseEquals(name, Value(Str(s))); };
        if (is("null")) return Value::Null();
        if (is("true")) return Value(true);
        if (is("false")) return Value(false);
        // A text node's string form is escaped again.
        if (is("string")) return Value(Str(UnescapeXml(m_.ToString(FirstChild(node)).View())));
        // The child is turned into text first and then into a number, as it is a node object and
        // not a number itself.
        if (is("number")) return Value(m_.ToNumber(Value(m_.ToString(FirstChild(node)))));
        if (is("array")) return Array(node);
        if (is("object")) return Object_(node);
        // Also the way <undefined/> is read back, since no test above names it.
        return Value();
    }

    // <property id="i">value</property> children, as elements or fields.
    Value Array(const Value& node) {
        Depth d(m_, level_);
        Value out(m_.NewArray());
        // The id of each property decides where its value goes, not the order of the children.
        Properties(node, out);
        return out;
    }
    Value Object_(const Value& node) {
        Depth d(m_, level_);
        Value out(m_.NewObject());
        Properties(node, out);
        return out;
    }
    Value Arguments(const Value& node) {
        Depth d(m_, level_);
        Ref<ArrayObject> out = m_.NewArray();
        // Arguments have no property wrappers, so each child is itself a value and is pushed in
        // document order.
        Children(node, [&](const Value& child) { out->Push(m_, Node(child)); });
        return Value(out);
    }

  private:
    Value FirstChild(const Value& node) { return m_.Get(node, m_.Intern("firstChild")); }
    template <typename F>
    void Children(const Value& node, F each) {
        Value children = m_.Get(node, m_.Intern("childNodes"));
        // A node without a childNodes object has no children to visit, and its container stays
        // empty.
        if (!children.IsObject()) return;
        for (int64_t i = 0, n = LengthOf(m_, children); i < n; ++i)
            each(m_.Get(children, m_.Intern(std::to_string(i))));
    }
    // Shared by arrays and objects. For <property id="a"><true/></property> it sets `a` to true;
    // when an id occurs twice the later value is written over the earlier.
    void Properties(const Value& node, const Value& out) {
        Children(node, [&](const Value& child) {
            Value id = m_.Get(m_.Get(child, m_.Intern("attributes")), m_.Intern("id"));
            // The property element is only a wrapper: its first child is the value, and Node
            // recurses into it.
            m_.Set(out, m_.ToString(id), Node(FirstChild(child)));
        });
    }
    Machine& m_;
    int level_ = 0;
};

Value ToAsFn(CallArgs& c) {
    return ToAs(c.m).Node(c.Arg(0));
}
// Called directly, the container helpers do not check the node's name; they read whatever children
// it has.
Value ArrayToAsFn(CallArgs& c) {
    return ToAs(c.m).Array(c.Arg(0));
}
Value ObjectToAsFn(CallArgs& c) {
    return ToAs(c.m).Object_(c.Arg(0));
}
Value ArgumentsToAsFn(CallArgs& c) {
    return ToAs(c.m).Arguments(c.Arg(0));
}

// ---- The calls ------------------------------------------------------------------

Value Nothing(CallArgs&) {
    return Value();
}
Value False(CallArgs&) {
    return Value(false);
}
Value Null(CallArgs&) {
    return Value::Null();
}

}  // namespace

void InstallExternal(Machine& m) {
    Object* external = FlashPackage(m, "external");
    Ref<FunctionObject> ei = m.DefineClass(external, "ExternalInterface", Nothing, nullptr);
    // The methods go on the constructor itself, not on a prototype, because scripts call them as
    // ExternalInterface.call and the like.
    Object* e = ei.Get();
    e->Put(m.Intern("available"), Value(false), prop::kHidden | prop::kReadOnly);
    m.Method(e, "addCallback", False);
    m.Method(e, "call", Null);
    m.Method(e, "_escapeXML", EscapeXmlFn);
    m.Method(e, "_unescapeXML", UnescapeXmlFn);
    m.Method(e, "_jsQuoteString", JsQuoteString);
    m.Method(e, "_toXML", ToXmlFn);
    m.Method(e, "_arrayToXML", ArrayToXmlFn);
    m.Method(e, "_argumentsToXML", ArgumentsToXmlFn);
    m.Method(e, "_objectToXML", ObjectToXmlFn);
    m.Method(e, "_toAS", ToAsFn);
    m.Method(e, "_arrayToAS", ArrayToAsFn);
    m.Method(e, "_objectToAS", ObjectToAsFn);
    m.Method(e, "_argumentsToAS", ArgumentsToAsFn);
}

}  // namespace zel::swf::avm1
