// XML and XMLNode: a node tree with the runtime's parser and serializer.
#include <algorithm>
#include <unordered_set>

#include "swf/avm1/internal.h"

namespace zel::swf::avm1 {
namespace {

// Gives ActionScript its XML and XMLNode classes over native nodes that link parent and children
// both ways. InstallXml registers the natives, and script calls reach a node through ThisNode,
// which yields null when `this` is something else. Text enters through Parse, which empties the
// document, runs Parser over the string and stores the result code and declarations as script
// properties; Serialize turns a tree back into text. Live trees are edited through Insert and
// Detach, which keep the parent link, the children list and the array handed to scripts in step,
// so new code should change children through them too.
constexpr int kElement = 1;
constexpr int kText = 3;

// Parse results the runtime reports in `status`.
constexpr int kOk = 0;
constexpr int kCdataOpen = -2;
constexpr int kDeclOpen = -3;
constexpr int kDoctypeOpen = -4;
constexpr int kCommentOpen = -5;
// Covers more than a bad tag name: also an attribute without `=` or a quoted value, an end tag
// with no `>`, and nesting past kMaxDepth.
constexpr int kBadElement = -6;
constexpr int kAttributeOpen = -8;
// Reported for an end tag that doesn't match the innermost open element, and for elements still
// open when the text runs out.
constexpr int kMissingEnd = -9;
constexpr int kUnmatchedEnd = -10;

// Nodes nest at most this deep; deeper elements end the parse (malformed).
constexpr size_t kMaxDepth = 1024;

// Documents and nodes share this one type; an XML document is a node of type kElement with a null
// name, told apart by its prototype.
class XmlNode final : public Object {
  public:
    XmlNode() : Object(ObjectKind::XmlNode) {}
    int type = kElement;
    Value name = Value::Null();   // elements: the tag name; null for text and documents
    Value value = Value::Null();  // text nodes: the text
    // An ordinary script object, filled in by NewNode. Scripts may edit it or put another object
    // in its place, so its values need not be strings.
    Ref<Object> attributes;
    // A strong reference, as are the entries in children, so a linked parent and child keep each
    // other alive until they are detached or the collector breaks the cycle.
    Ref<XmlNode> parent;
    std::vector<Ref<XmlNode>> children;
    Ref<ArrayObject> childArray;  // childNodes, kept in step with children

    // Linear search for this node among its parent's children. Gives -1 for a node with no parent,
    // which callers must handle before using the result as a position.
    int Index() const {
        if (!parent) return -1;
        auto& c = parent->children;
        for (size_t i = 0; i < c.size(); ++i)
            if (c[i].Get() == this) return static_cast<int>(i);
        return -1;
    }
    // Reports the references held here so that the collector can see parent and child cycles. A
    // new field that holds a reference needs a line here and one in Clear.
    void Trace(Tracer& t) override {
        Object::Trace(t);
        TraceValue(t, name);
        TraceValue(t, value);
        if (attributes) t.Visit(attributes.Get());
        if (parent) t.Visit(parent.Get());
        for (auto& c : children)
            t.Visit(c.Get());
        if (childArray) t.Visit(childArray.Get());
    }
    void Clear() override {
        Object::Clear();
        name = Value();
        value = Value();
        // The references move into locals and are released when the function returns. By then the
        // members are already empty, so anything that runs during the release can't meet a
        // half-cleared node.
        Ref<Object> a = std::move(attributes);
        Ref<XmlNode> p = std::move(parent);
        std::vector<Ref<XmlNode>> c = std::move(children);
        children.clear();
        Ref<ArrayObject> arr = std::move(childArray);
    }
};

XmlNode* AsNode(const Value& v) {
    Object* o = v.ToObjectOrNull();
    return o && o->Kind() == ObjectKind::XmlNode ? static_cast<XmlNode*>(o) : nullptr;
}

// Makes a detached node. nameOrValue becomes the name for kElement and the value for any other
// type; the other of the two stays null. Without a proto, the prototype comes from the global
// XMLNode constructor, and from the built-in class if a script has removed that or made it
// unusable.
Ref<XmlNode> NewNode(Machine& m, int type, Value nameOrValue, Object* proto = nullptr) {
    Ref<XmlNode> n = m.GetHeap().New<XmlNode>();
    if (!proto) {
        // XMLNode.prototype as the movie has it now (it may replace it).
        Value ctor = m.GetOf(m.Global(), m.Intern("XMLNode"), Value(m.Global()));
        if (Object* c = ctor.ToObjectOrNull())
            proto = m.GetOf(c, m.N().prototype, ctor).ToObjectOrNull();
        if (!proto) proto = m.Prototype("XMLNode");
    }
    n->SetProto(Value(proto));
    n->type = type;
    if (type == kElement)
        n->name = std::move(nameOrValue);
    else
        n->value = std::move(nameOrValue);
    n->attributes = m.NewObject();
    return n;
}

// Refills the existing array instead of making a new one, so a script that kept childNodes sees
// later edits. The copy runs one way: changes a script makes to the array don't reach children,
// and the next sync overwrites them. Does nothing until childNodes has been read once.
void SyncChildren(Machine& m, XmlNode* n) {
    if (!n->childArray) return;
    std::vector<Value> v;
    v.reserve(n->children.size());
    for (auto& c : n->children)
        v.emplace_back(c);
    n->childArray->Assign(m, std::move(v));
}

// Does nothing for a node without a parent. The caller must hold its own reference to child,
// because the erase drops the one the parent held.
void Detach(Machine& m, XmlNode* child) {
    if (XmlNode* p = child->parent.Get()) {
        auto& c = p->children;
        c.erase(std::remove_if(c.begin(), c.end(),
                               [&](const Ref<XmlNode>& r) { return r.Get() == child; }),
                c.end());
        // Must come before the parent link is reset: that link may be the last reference keeping p
        // alive.
        SyncChildren(m, p);
        child->parent.Reset();
    }
}

// Counts a node as its own ancestor, since the walk starts at `of`; this is how appending a node
// to itself gets refused. The step limit bounds the walk.
bool IsAncestor(XmlNode* maybe, XmlNode* of) {
    int n = 0;
    for (XmlNode* p = of; p && n < 100000; p = p->parent.Get(), ++n)
        if (p == maybe) return true;
    return false;
}

// Moves child under parent at position `at`, taking it out of its old place first. It makes no
// check for cycles, so callers handling script input must ask IsAncestor beforehand. Taking child
// by value keeps it alive through Detach.
void Insert(Machine& m, XmlNode* parent, Ref<XmlNode> child, size_t at) {
    Detach(m, child.Get());
    // Clamped after Detach because the list may just have shrunk. With children a, b, c, appending
    // a passes 3; once a is out the size is 2, so it goes in at 2 and the order becomes b, c, a.
    at = std::min(at, parent->children.size());
    // Set before the insert, which moves child away and leaves it empty.
    child->parent = parent;
    parent->children.insert(parent->children.begin() + static_cast<long>(at), std::move(child));
    SyncChildren(m, parent);
}

// ---- Text ----------------------------------------------------------------------

std::string Escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Entities the runtime knows; anything else stays as written.
std::string Unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        size_t semi = s.find(';', i + 1);
        // Allows up to nine characters between `&` and `;`, enough for the highest code point in
        // either form, `&#x10FFFF;` or `&#1114111;`. A stray `&` far from any semicolon stays
        // literal.
        if (semi == std::string_view::npos || semi - i > 10) {
            out += '&';
            continue;
        }
        std::string_view ent = s.substr(i + 1, semi - i - 1);
        std::string rep;
        if (ent == "amp")
            rep = "&";
        else if (ent == "lt")
            rep = "<";
        else if (ent == "gt")
            rep = ">";
        else if (ent == "quot")
            rep = "\"";
        else if (ent == "apos")
            rep = "'";
        else if (ent.size() > 1 && ent[0] == '#') {
            // Reads a decimal or hexadecimal character reference. For `&#65;` the digits are "65",
            // cp goes 6, then 65, and rep becomes "A".
            uint32_t cp = 0;
            bool hex = ent[1] == 'x' || ent[1] == 'X';
            std::string_view digits = ent.substr(hex ? 2 : 1);
            bool ok = !digits.empty();
            for (char d : digits) {
                int v = d >= '0' && d <= '9'          ? d - '0'
                        : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                        : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                      : -1;
                // Testing cp before it is multiplied keeps the arithmetic inside 32 bits however
                // many digits follow; the last digit's result is checked after the loop.
                if (v < 0 || cp > 0x10FFFF) {
                    ok = false;
                    break;
                }
                cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
            }
            // When the number is zero, too large or malformed, rep stays empty, which the test
            // below takes as "not an entity".
            if (ok && cp > 0 && cp <= 0x10FFFF) AppendUtf8(rep, cp);
        }
        if (rep.empty()) {
            out += '&';
            continue;
        }
        out += rep;
        // Leaves i on the semicolon; the loop's own step then moves past it.
        i = semi;
    }
    return out;
}

// ---- Parser ------------------------------------------------------------------------

class Parser {
  public:
    Parser(Machine& m, XmlNode* doc, bool ignoreWhite, Object* xml)
        : m_(m), doc_(doc), ignoreWhite_(ignoreWhite), xml_(xml) {}

    int Run(std::string_view s) {
        s_ = s;
        // The chain of open elements, with the document at the bottom and the current parent at
        // the back. The raw pointers rely on the tree for their lifetime: Element inserts a node
        // under its parent before pushing it here.
        std::vector<XmlNode*> open{doc_};
        while (pos_ < s_.size()) {
            m_.Charge(1);
            if (s_[pos_] != '<') {
                size_t end = s_.find('<', pos_);
                if (end == std::string_view::npos) end = s_.size();
                // Text outside any element is kept too, as a child of the document.
                Text(open.back(), s_.substr(pos_, end - pos_));
                pos_ = end;
                continue;
            }
            // Comments leave no node, but they do split text: `a<!-- x -->b` gives two text nodes.
            // This test and the CDATA one must come before the plain `<!` test, which would match
            // both.
            if (Starts("<!--")) {
                size_t end = s_.find("-->", pos_ + 4);
                if (end == std::string_view::npos) return kCommentOpen;
                pos_ = end + 3;
                continue;
            }
            if (Starts("<![CDATA[")) {
                size_t end = s_.find("]]>", pos_ + 9);
                if (end == std::string_view::npos) return kCdataOpen;
                // Goes straight to AddText, past Unescape and the ignoreWhite test, so entities
                // stay literal and blank sections are kept. The result is an ordinary text node,
                // which is written back escaped and not as CDATA.
                AddText(open.back(), std::string(s_.substr(pos_ + 9, end - pos_ - 9)));
                pos_ = end + 3;
                continue;
            }
            if (Starts("<?")) {
                size_t end = s_.find("?>", pos_ + 2);
                if (end == std::string_view::npos) return kDeclOpen;
                // Declarations add up, so several `<?...?>` blocks end up joined in one string,
                // while a later doctype replaces an earlier one.
                decl_ += s_.substr(pos_, end + 2 - pos_);
                pos_ = end + 2;
                continue;
            }
            if (Starts("<!")) {
                size_t end = s_.find('>', pos_ + 2);
                if (end == std::string_view::npos) return kDoctypeOpen;
                doctype_ = std::string(s_.substr(pos_, end + 1 - pos_));
                pos_ = end + 1;
                continue;
            }
            if (Starts("</")) {
                size_t end = s_.find('>', pos_ + 2);
                if (end == std::string_view::npos) return kBadElement;
                std::string_view name = Trim(s_.substr(pos_ + 2, end - pos_ - 2));
                pos_ = end + 1;
                // A size of 1 means only the document is left, so there is nothing for this end
                // tag to close.
                if (open.size() <= 1) return kUnmatchedEnd;
                XmlNode* top = open.back();
                // Compares bytes, so case counts: `<a></A>` ends the parse with kMissingEnd.
                if (!top->name.IsString() || top->name.AsString().View() != name)
                    return kMissingEnd;
                open.pop_back();
                continue;
            }
            int r = Element(open);
            if (r != kOk) return r;
        }
        return open.size() > 1 ? kMissingEnd : kOk;
    }

    const std::string& Decl() const { return decl_; }
    const std::string& Doctype() const { return doctype_; }

  private:
    bool Starts(std::string_view p) const { return s_.substr(pos_, p.size()) == p; }
    static bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static std::string_view Trim(std::string_view s) {
        while (!s.empty() && Space(s.front()))
            s.remove_prefix(1);
        while (!s.empty() && Space(s.back()))
            s.remove_suffix(1);
        return s;
    }

    void AddText(XmlNode* parent, std::string text) {
        Ref<XmlNode> t = NewNode(m_, kText, Value(Str(text)));
        Insert(m_, parent, t, parent->children.size());
    }

    // Handles plain character data. The blank test looks at the raw text, so `&#32;` counts as
    // content even with ignoreWhite on, and text that isn't entirely blank keeps its outer spaces.
    void Text(XmlNode* parent, std::string_view raw) {
        if (ignoreWhite_ && Trim(raw).empty()) return;
        AddText(parent, Unescape(raw));
    }

    // Reads one start tag at pos_, inserts the element under the innermost open one and, unless it
    // closes itself, pushes it on open. pos_ moves and the tree changes only after the whole tag
    // has been read, so a malformed tag adds no node.
    int Element(std::vector<XmlNode*>& open) {
        size_t i = pos_ + 1;
        size_t nameStart = i;
        while (i < s_.size() && !Space(s_[i]) && s_[i] != '>' && s_[i] != '/')
            ++i;
        if (i >= s_.size()) return kBadElement;
        std::string_view name = s_.substr(nameStart, i - nameStart);
        if (name.empty()) return kBadElement;
        // open also counts the document, so at most 1023 elements can be open at once; one more
        // start tag, even a self-closing one, is refused.
        if (open.size() >= kMaxDepth) return kBadElement;
        Ref<XmlNode> el = NewNode(m_, kElement, Value(Str(name)));
        // Attributes, kept last first: they enumerate (and write) in the
        // document's order.
        std::vector<std::pair<Str, Str>> attrs;
        for (;;) {
            while (i < s_.size() && Space(s_[i]))
                ++i;
            if (i >= s_.size()) return kBadElement;
            if (s_[i] == '>' || s_[i] == '/') break;
            size_t an = i;
            while (i < s_.size() && !Space(s_[i]) && s_[i] != '=' && s_[i] != '>' && s_[i] != '/')
                ++i;
            std::string_view attr = s_.substr(an, i - an);
            while (i < s_.size() && Space(s_[i]))
                ++i;
            if (i >= s_.size() || s_[i] != '=') return kBadElement;
            ++i;
            while (i < s_.size() && Space(s_[i]))
                ++i;
            if (i >= s_.size() || (s_[i] != '"' && s_[i] != '\'')) return kBadElement;
            // The value runs to the next quote of the same kind, so `"it's"` holds its apostrophe
            // and a `>` inside the quotes doesn't end the tag.
            char q = s_[i++];
            size_t end = s_.find(q, i);
            if (end == std::string_view::npos) return kAttributeOpen;
            Str key = m_.Intern(attr);
            // The first of a repeated attribute wins.
            if (std::none_of(attrs.begin(), attrs.end(),
                             [&](const auto& a) { return Str::Equal(a.first, key, true); }))
                attrs.emplace_back(key, Str(Unescape(s_.substr(i, end - i))));
            i = end + 1;
            m_.Charge(1);
        }
        // Made last to first, so that for-in (which lists the newest first)
        // and the serializer give them in the text's order.
        for (auto it = attrs.rbegin(); it != attrs.rend(); ++it)
            el->attributes->Put(it->first, Value(it->second));
        // The attribute loop leaves i on `>` or `/`. A slash must have `>` right after it: `<a/>`
        // passes, `<a/ >` is a bad element.
        bool empty = s_[i] == '/';
        if (empty) {
            ++i;
            if (i >= s_.size() || s_[i] != '>') return kBadElement;
        }
        pos_ = i + 1;
        XmlNode* parent = open.back();
        Insert(m_, parent, el, parent->children.size());
        // id attributes go into the idMap (SWF 8).
        if (xml_ && m_.Version() >= 8) {
            Value id = el->attributes->FindOwn(m_.Intern("id"), true)
                           ? el->attributes->FindOwn(m_.Intern("id"), true)->value
                           : Value();
            if (!id.IsUndefined()) {
                // Looked up anew for each element that has an id, so whatever object a script has
                // put in idMap is the one filled; a value that isn't an object is skipped.
                Value map = m_.Get(Value(xml_), m_.Intern("idMap"));
                if (map.IsObject()) m_.Set(map, m_.ToString(id), Value(el));
            }
        }
        if (!empty) open.push_back(el.Get());
        return kOk;
    }

    Machine& m_;
    XmlNode* doc_;
    bool ignoreWhite_;
    Object* xml_;
    std::string_view s_;
    size_t pos_ = 0;
    std::string decl_, doctype_;
};

// Appends n and its subtree to out. Only type kText is written as text; any other type is treated
// as an element, and one with a null name, such as a document, contributes just its children.
void Serialize(Machine& m, XmlNode* n, std::string& out, int depth) {
    m.Charge(1);
    // Tested once per node, before that node is added, so runaway output or nesting ends in an
    // exception and not in a cut-off string.
    if (out.size() > kMaxStringBytes || depth > 100000) throw StringTooLong{};
    if (n->type == kText) {
        if (n->value.IsString()) out += Escape(n->value.AsString().View());
        return;
    }
    bool named = !n->name.IsNullish();
    Str name = named ? m.ToString(n->name) : Str();
    if (named) {
        out += '<';
        out += name.View();
        if (n->attributes) {
            const auto& entries = n->attributes->Props().Entries();
            // Entries are stored oldest first and walked from the back. For `<a x="1" y="2">` the
            // parser stored y, then x, so x is written first. An attribute a script adds later is
            // therefore written before the parsed ones.
            for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
                if (it->flags & prop::kDontEnum) continue;
                out += ' ';
                out += it->key.View();
                out += "=\"";
                out += Escape(m.ToString(it->value).View());
                out += '"';
            }
        }
        // Childless elements take the short form with a space, so `<a></a>` comes back as `<a />`.
        if (n->children.empty()) {
            out += " />";
            return;
        }
        out += '>';
    }
    for (auto& c : n->children)
        Serialize(m, c.Get(), out, depth + 1);
    if (named) {
        out += "</";
        out += name.View();
        out += '>';
    }
}

// ---- XMLNode natives -------------------------------------------------------------------

XmlNode* ThisNode(CallArgs& c) {
    return AsNode(c.thisValue);
}

Value NodeCtor(CallArgs& c) {
    // new XMLNode(type, value): the object is made here.
    int type = c.m.ToInt32(c.Arg(0));
    Value v = c.Count() > 1 ? Value(c.m.ToString(c.Arg(1))) : Value::Null();
    // NewNode is told only "text" or "element" so that the second argument becomes the name for
    // every type but kText. The type asked for is then stored as given: `new XMLNode(4, "x")` has
    // type 4 and name "x".
    Ref<XmlNode> n = NewNode(c.m, type == kText ? kText : kElement, v);
    n->type = type;
    return Value(n);
}

Value GetFirstChild(CallArgs& c) {
    XmlNode* n = ThisNode(c);
    return n && !n->children.empty() ? Value(n->children.front()) : Value::Null();
}
Value GetLastChild(CallArgs& c) {
    XmlNode* n = ThisNode(c);
    return n && !n->children.empty() ? Value(n->children.back()) : Value::Null();
}
Value GetNextSibling(CallArgs& c) {
    XmlNode* n = ThisNode(c);
    if (!n || !n->parent) return Value::Null();
    int i = n->Index();
    auto& s = n->parent->children;
    return i >= 0 && static_cast<size_t>(i) + 1 < s.size() ? Value(s[static_cast<size_t>(i) + 1])
                                                           : Value::Null();
}
Value GetPreviousSibling(CallArgs& c) {
    XmlNode* n = ThisNode(c);
    if (!n || !n->parent) return Value::Null();
    int i = n->Index();
    return i > 0 ? Value(n->parent->children[static_cast<size_t>(i) - 1]) : Value::Null();
}
Value GetParentNode(CallArgs& c) {
    XmlNode* n = ThisNode(c);
    return n && n->parent ? Value(n->parent) : Value::Null();
}
// The array is made on first use, so trees whose childNodes is never read don't pay for keeping
// one. Later reads give the same array.
Value GetChildNodes(CallArgs& c) {
    XmlNode* n = ThisNode(c);
    if (!n) return Value();
    if (!n->childArray) {
        n->childArray = c.m.NewArray();
        SyncChildren(c.m, n);
    }
    return Value(n->childArray);
}
Value GetNodeName(CallArgs& c) {
    XmlNode* n = ThisNode(c);
    return n ? n->name : Value();
}
// Setting null leaves the node unnamed, so Serialize writes its children without a tag around
// them.
Value SetNodeName(CallArgs& c) {
    // undefined leaves the name as it is.
    if (XmlNode* n = ThisNode(c); n && !c.Arg(0).IsUndefined())
        n->name = c.Arg(0).IsNull() ? Value::Null() : Value(c.m.ToString(c.Arg(0)));
    return Value();
}
Value GetNodeValue(CallArgs& c) {
    XmlNode* n = ThisNode(c);
    return n ? n->value : Value();
}
// Unlike nodeName, undefined clears the value here. A value set on an element is stored but
// doesn't show up in the serialized text.
Value SetNodeValue(CallArgs& c) {
    if (XmlNode* n = ThisNode(c))
        n->value = c.Arg(0).IsNullish() ? Value::Null() : Value(c.m.ToString(c.Arg(0)));
    return Value();
}
Value GetNodeType(CallArgs& c) {
    XmlNode* n = ThisNode(c);
    return n ? Value(static_cast<double>(n->type)) : Value();
}
Value GetAttributes(CallArgs& c) {
    XmlNode* n = ThisNode(c);
    return n && n->attributes ? Value(n->attributes) : Value();
}
Value SetAttributes(CallArgs& c) {
    XmlNode* n = ThisNode(c);
    // Keeps the given object itself and not a copy, so nodes assigned the same object share their
    // attributes. Values that aren't objects are ignored.
    if (n && c.Arg(0).IsObject()) n->attributes = Ref<Object>(c.Arg(0).AsObject());
    return Value();
}

// Namespaces: "prefix:local" names and xmlns attributes up the tree.
std::pair<std::string, std::string> SplitName(Machine& m, XmlNode* n) {
    if (!n->name.IsString()) return {};
    std::string s = m.ToString(n->name).String();
    size_t colon = s.find(':');
    if (colon == std::string::npos) return {"", s};
    return {s.substr(0, colon), s.substr(colon + 1)};
}
Value GetPrefix(CallArgs& c) {
    XmlNode* n = ThisNode(c);
    if (!n || !n->name.IsString()) return Value::Null();
    return Value(Str(SplitName(c.m, n).first));
}
Value GetLocalName(CallArgs& c) {
    XmlNode* n = ThisNode(c);
    if (!n || !n->name.IsString()) return Value::Null();
    return Value(Str(SplitName(c.m, n).second));
}
// An attribute that declares a namespace: its name starts with "xmlns"; the
// prefix it declares follows a colon (none, or nothing after it: the
// default namespace).
bool DeclaredPrefix(std::string_view attr, std::string_view& prefix) {
    if (attr.substr(0, 5) != "xmlns") return false;
    size_t colon = attr.find(':');
    prefix = colon == std::string_view::npos ? std::string_view() : attr.substr(colon + 1);
    return true;
}

// The first declaration up the tree (each node's in for-in order) that
// `match` accepts, as (prefix, namespace).
template <typename Match>
bool FindDeclaration(Machine& m, XmlNode* n, Match match) {
    for (XmlNode* p = n; p; p = p->parent.Get()) {
        m.Charge(1);
        if (!p->attributes) continue;
        const auto& entries = p->attributes->Props().Entries();
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            std::string_view prefix;
            if (DeclaredPrefix(it->key.View(), prefix) && match(prefix, it->value)) return true;
        }
    }
    return false;
}

// An empty prefix finds the default namespace. For `<x:a xmlns:x="u">` the prefix "x" gives "u".
// The result is null when nothing up the tree declares the prefix.
Value NamespaceFor(Machine& m, XmlNode* n, std::string_view prefix) {
    Value out = Value::Null();
    FindDeclaration(m, n, [&](std::string_view p, const Value& uri) {
        if (p != prefix) return false;
        out = uri;
        return true;
    });
    return out;
}
Value GetNamespaceUri(CallArgs& c) {
    XmlNode* n = ThisNode(c);
    if (!n || !n->name.IsString()) return Value::Null();
    return NamespaceFor(c.m, n, SplitName(c.m, n).first);
}
Value GetNamespaceForPrefix(CallArgs& c) {
    XmlNode* n = ThisNode(c);
    if (!n) return Value::Null();
    return NamespaceFor(c.m, n, c.m.ToString(c.Arg(0)).View());
}
Value GetPrefixForNamespace(CallArgs& c) {
    XmlNode* n = ThisNode(c);
    if (!n) return Value::Null();
    Str uri = c.m.ToString(c.Arg(0));
    Value out = Value::Null();
    FindDeclaration(c.m, n, [&](std::string_view p, const Value& v) {
        if (!v.IsString() || !(v.AsString() == uri)) return false;
        out = Value(Str(p));
        return true;
    });
    return out;
}

Value AppendChild(CallArgs& c) {
    XmlNode* n = ThisNode(c);
    XmlNode* child = AsNode(c.Arg(0));
    // Refuses a child that is n or one of its ancestors, which would turn the tree into a loop.
    // Appending a node that is already a child moves it to the end.
    if (!n || !child || IsAncestor(child, n)) return Value();
    Insert(c.m, n, Ref<XmlNode>(child), n->children.size());
    return Value();
}

Value InsertBefore(CallArgs& c) {
    XmlNode* n = ThisNode(c);
    XmlNode* child = AsNode(c.Arg(0));
    XmlNode* before = AsNode(c.Arg(1));
    if (!n || !child || !before || before->parent.Get() != n || IsAncestor(child, n))
        return Value();
    // A child of this node stays where it is; one of another tree moves.
    if (child == before || child->parent.Get() == n) return Value();
    // Detach drops the old parent's reference, which may be the last one held by the tree.
    Ref<XmlNode> keep(child);
    Detach(c.m, child);
    // The child came from elsewhere, so taking it out didn't shift the siblings here, and the
    // index of `before` is where the child belongs.
    int at = before->Index();
    Insert(c.m, n, keep, static_cast<size_t>(std::max(at, 0)));
    return Value();
}

Value RemoveNode(CallArgs& c) {
    if (XmlNode* n = ThisNode(c)) Detach(c.m, n);
    return Value();
}

Value HasChildNodes(CallArgs& c) {
    XmlNode* n = ThisNode(c);
    return Value(n && !n->children.empty());
}

// Copies name, value, attributes and prototype, but no other properties a script set on the node.
// The copy has no parent. With deep set, each child is cloned and inserted in order; nodes at
// depth 10000 are copied without their children.
Ref<XmlNode> Clone(Machine& m, XmlNode* n, bool deep, int depth) {
    Ref<XmlNode> copy =
        NewNode(m, n->type, n->type == kElement ? n->name : n->value, n->ProtoObject());
    // NewNode filled in only one of the two, and a script may have set both.
    copy->name = n->name;
    copy->value = n->value;
    // Copied in stored order and with their flags, so the clone lists and writes its attributes
    // just as the original does.
    for (const Property& p : n->attributes->Props().Entries())
        copy->attributes->Put(p.key, p.value, p.flags);
    if (deep && depth < 10000) {
        for (auto& ch : n->children)
            Insert(m, copy.Get(), Clone(m, ch.Get(), true, depth + 1), copy->children.size());
    }
    return copy;
}

Value CloneNode(CallArgs& c) {
    XmlNode* n = ThisNode(c);
    if (!n) return Value();
    return Value(Clone(c.m, n, c.m.ToBoolean(c.Arg(0)), 0));
}

Value NodeToString(CallArgs& c) {
    XmlNode* n = ThisNode(c);
    if (!n) return Value(Str("[object Object]"));
    std::string out;
    Serialize(c.m, n, out, 0);
    return Value(Str(out));
}

// ---- XML natives --------------------------------------------------------------------------

void Parse(Machine& m, XmlNode* doc, const Str& text) {
    Value self(doc);
    // Parsing replaces what the document held.
    std::vector<Ref<XmlNode>> old = doc->children;
    for (auto& c : old)
        Detach(m, c.Get());
    // Read as a script property, so a value set on the prototype applies to documents that don't
    // set their own.
    bool ignoreWhite = m.ToBoolean(m.Get(self, m.Intern("ignoreWhite")));
    Parser p(m, doc, ignoreWhite, doc);
    int status = p.Run(text.View());
    m.Set(self, m.Intern("status"), Value(static_cast<double>(status)));
    // Set only when the text held one; otherwise the property keeps the value it had.
    if (!p.Decl().empty()) m.Set(self, m.Intern("xmlDecl"), Value(Str(p.Decl())));
    if (!p.Doctype().empty()) m.Set(self, m.Intern("docTypeDecl"), Value(Str(p.Doctype())));
}

Value XmlCtor(CallArgs& c) {
    Machine& m = c.m;
    Ref<XmlNode> doc = NewNode(m, kElement, Value::Null(), m.Prototype("XML"));
    Value self(doc);
    // Must be in place before Parse, which fills it while reading elements.
    if (m.Version() >= 8) doc->Put(m.Intern("idMap"), Value(m.NewObject()));
    if (c.Count() > 0 && !c.Arg(0).IsUndefined()) Parse(m, doc.Get(), m.ToString(c.Arg(0)));
    return self;
}

Value ParseXml(CallArgs& c) {
    XmlNode* n = ThisNode(c);
    if (n) Parse(c.m, n, c.m.ToString(c.Arg(0)));
    return Value();
}

Value CreateElement(CallArgs& c) {
    return Value(NewNode(c.m, kElement, Value(c.m.ToString(c.Arg(0)))));
}

Value CreateTextNode(CallArgs& c) {
    return Value(NewNode(c.m, kText, Value(c.m.ToString(c.Arg(0)))));
}

// Puts the declaration and doctype in front of the tree, unescaped. They are read as properties,
// so a script can change them between parsing and writing; values that aren't strings are left
// out.
Value XmlToString(CallArgs& c) {
    XmlNode* n = ThisNode(c);
    if (!n) return Value(Str("[object Object]"));
    std::string out;
    Value self = c.thisValue;
    Value decl = c.m.Get(self, c.m.Intern("xmlDecl"));
    Value doctype = c.m.Get(self, c.m.Intern("docTypeDecl"));
    if (decl.IsString()) out += decl.AsString().View();
    if (doctype.IsString()) out += doctype.AsString().View();
    Serialize(c.m, n, out, 0);
    return Value(Str(out));
}

// Only queues the load and returns; true means the request was accepted, not that any data has
// come.
Value XmlLoad(CallArgs& c) {
    if (c.Count() == 0) return Value(false);
    c.m.QueueLoad(c.thisValue, c.m.ToString(c.Arg(0)).String());
    c.m.Set(c.thisValue, c.m.Intern("loaded"), Value(false));
    // The byte counts, kept from deletion; the total is known when the data
    // comes.
    if (Object* o = c.This()) {
        o->Put(c.m.Intern("_bytesLoaded"), Value(0.0), prop::kHidden);
        o->Put(c.m.Intern("_bytesTotal"), Value(), prop::kHidden);
    }
    return Value(true);
}

Value XmlBytesLoaded(CallArgs& c) {
    return c.m.Get(c.thisValue, c.m.Intern("_bytesLoaded"));
}

Value XmlBytesTotal(CallArgs& c) {
    return c.m.Get(c.thisValue, c.m.Intern("_bytesTotal"));
}

// The default onData: parse and tell onLoad.
Value XmlOnData(CallArgs& c) {
    Machine& m = c.m;
    Value self = c.thisValue;
    // Undefined data stands for a failed load: the tree is left as it was and onLoad gets false.
    if (c.Arg(0).IsUndefined()) {
        m.Set(self, m.Intern("loaded"), Value(false));
        Value arg(false);
        m.CallMethod(self, m.Intern("onLoad"), std::span<const Value>(&arg, 1));
        return Value();
    }
    if (XmlNode* n = AsNode(self)) Parse(m, n, m.ToString(c.Arg(0)));
    // Set before the call so that an onLoad handler already sees the new value. onLoad gets true
    // even if the text was malformed, so a handler has to look at `status` to find out.
    m.Set(self, m.Intern("loaded"), Value(true));
    Value arg(true);
    m.CallMethod(self, m.Intern("onLoad"), std::span<const Value>(&arg, 1));
    return Value();
}

Value XmlSend(CallArgs& c) {
    c.m.Notice("XML.send ignored: " + c.m.ToString(c.Arg(0)).String());
    return Value(false);
}

Value XmlSendAndLoad(CallArgs& c) {
    // Sending goes nowhere; the answer is a failed load.
    if (c.Count() < 2) return Value(false);
    c.m.Notice("XML.sendAndLoad ignored: " + c.m.ToString(c.Arg(0)).String());
    c.m.QueueLoad(c.Arg(1), std::string());
    return Value(true);
}

// Lets scripts call addRequestHeader without effect; the headers aren't kept.
Value NoOp(CallArgs&) {
    return Value();
}

}  // namespace

// XMLNode has to be set up first, since the XML prototype is created on top of its prototype and
// inherits the node accessors and methods from it.
void InstallXml(Machine& m) {
    Ref<Object> nodeProto = m.NewObject();
    m.DefineClass(m.Global(), "XMLNode", NodeCtor, NodeCtor, nodeProto);
    Object* np = nodeProto.Get();
    // Without a set function the accessor gets an undefined setter, as for firstChild or nodeType.
    auto getter = [&](Object* on, const char* name, NativeFn get, NativeFn set = nullptr) {
        on->PutAccessor(m.Intern(name), Value(m.NewNative(get)),
                        set ? Value(m.NewNative(set)) : Value(), prop::kHidden);
    };
    getter(np, "firstChild", GetFirstChild);
    getter(np, "lastChild", GetLastChild);
    getter(np, "nextSibling", GetNextSibling);
    getter(np, "previousSibling", GetPreviousSibling);
    getter(np, "parentNode", GetParentNode);
    getter(np, "childNodes", GetChildNodes);
    getter(np, "nodeName", GetNodeName, SetNodeName);
    getter(np, "nodeValue", GetNodeValue, SetNodeValue);
    getter(np, "nodeType", GetNodeType);
    getter(np, "attributes", GetAttributes, SetAttributes);
    getter(np, "prefix", GetPrefix);
    getter(np, "localName", GetLocalName);
    getter(np, "namespaceURI", GetNamespaceUri);
    m.Method(np, "appendChild", AppendChild);
    m.Method(np, "insertBefore", InsertBefore);
    m.Method(np, "removeNode", RemoveNode);
    m.Method(np, "hasChildNodes", HasChildNodes);
    m.Method(np, "cloneNode", CloneNode);
    m.Method(np, "toString", NodeToString);
    m.Method(np, "getNamespaceForPrefix", GetNamespaceForPrefix);
    m.Method(np, "getPrefixForNamespace", GetPrefixForNamespace);

    Ref<Object> xmlProto = m.NewObject(np);
    m.DefineClass(m.Global(), "XML", XmlCtor, XmlCtor, xmlProto);
    Object* xp = xmlProto.Get();
    m.Method(xp, "parseXML", ParseXml);
    m.Method(xp, "createElement", CreateElement);
    m.Method(xp, "createTextNode", CreateTextNode);
    // Hides the toString inherited from XMLNode, which would leave out the declaration and
    // doctype.
    m.Method(xp, "toString", XmlToString);
    m.Method(xp, "load", XmlLoad);
    m.Method(xp, "sendAndLoad", XmlSendAndLoad);
    m.Method(xp, "send", XmlSend);
    m.Method(xp, "onData", XmlOnData);
    m.Method(xp, "getBytesLoaded", XmlBytesLoaded);
    m.Method(xp, "getBytesTotal", XmlBytesTotal);
    m.Method(xp, "addRequestHeader", NoOp);
    // Defaults live on the prototype, so a document that was never parsed or loaded still reads a
    // `status` of 0 and false for `ignoreWhite`.
    xp->Put(m.Intern("ignoreWhite"), Value(false), prop::kDontEnum);
    xp->Put(m.Intern("contentType"), Value(Str("application/x-www-form-urlencoded")),
            prop::kDontEnum);
    xp->Put(m.Intern("loaded"), Value(), prop::kDontEnum);
    xp->Put(m.Intern("status"), Value(0.0), prop::kDontEnum);
    xp->Put(m.Intern("xmlDecl"), Value(), prop::kDontEnum);
    xp->Put(m.Intern("docTypeDecl"), Value(), prop::kDontEnum);
}

}  // namespace zel::swf::avm1
