// TextField.StyleSheet: styles by selector, kept as the runtime keeps them in
// two of the sheet's own fields (_css, the style objects as given or parsed;
// _styles, each made a TextFormat by the sheet's transform, which movies may
// replace), with the runtime's forgiving and odd CSS parser.
#include <cctype>
#include <cmath>
#include <optional>
#include <string>

#include "swf/avm1/internal.h"
#include "swf/avm1/lib_support.h"

namespace zel::swf::avm1 {
namespace {

bool Space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view TrimStart(std::string_view s) {
    while (!s.empty() && Space(s.front()))
        s.remove_prefix(1);
    return s;
}

std::string_view Trim(std::string_view s) {
    s = TrimStart(s);
    while (!s.empty() && Space(s.back()))
        s.remove_suffix(1);
    return s;
}

// Text after leading spaces must not be broken by spaces: "a  " is a name,
// "a b" is not.
bool OneWord(std::string_view s) {
    s = TrimStart(s);
    size_t space = 0;
    while (space < s.size() && !Space(s[space]))
        ++space;
    return Trim(s.substr(space)).empty();
}

// CSS names as script names: a dash goes and makes the next letter upper
// case ("font-size" is fontSize).
std::string ScriptName(std::string_view css) {
    std::string out;
    bool upper = false;
    for (char c : css) {
        if (c == '-' && !upper) {
            upper = true;
            continue;
        }
        out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        upper = false;
    }
    return out;
}

struct Rule {
    std::vector<std::string> selectors;
    std::vector<std::pair<std::string, std::string>> properties;
};

// The rules of a style sheet's text, or nothing when the runtime would
// refuse it.
std::optional<std::vector<Rule>> ParseCss(Machine& m, std::string_view s) {
    std::vector<Rule> rules;
    size_t i = 0;
    auto skip = [&] {
        while (i < s.size() && Space(s[i]))
            ++i;
    };
    for (;;) {
        skip();
        if (i >= s.size()) return rules;
        size_t open = s.find('{', i);
        if (open == std::string_view::npos) return std::nullopt;
        Rule rule;
        std::string_view list = s.substr(i, open - i);
        for (size_t start = 0;;) {
            size_t comma = list.find(',', start);
            std::string_view one = Trim(list.substr(start, comma - start));
            if (one.empty() || !OneWord(one)) return std::nullopt;
            rule.selectors.emplace_back(one);
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        i = open + 1;
        for (bool done = false; !done;) {
            m.Charge(1);
            skip();
            if (i >= s.size()) break;  // a block may stay open at the end
            if (s[i] == '}') {
                ++i;
                break;
            }
            size_t colon = s.find(':', i);
            if (colon == std::string_view::npos) return std::nullopt;
            std::string_view name = s.substr(i, colon - i);
            if (!OneWord(name)) return std::nullopt;
            i = colon + 1;
            skip();
            size_t end = s.find_first_of(";}", i);
            if (end == std::string_view::npos) return std::nullopt;
            if (!name.empty())
                rule.properties.emplace_back(ScriptName(name), std::string(s.substr(i, end - i)));
            done = s[end] == '}';
            i = end + 1;
        }
        rules.push_back(std::move(rule));
    }
}

Value Field(Machine& m, const Value& o, const char* name) {
    return m.Get(o, m.Intern(name));
}

// The fields of `o` into a new object (their values shared).
Value ShallowCopy(Machine& m, const Value& o) {
    Value copy(m.NewObject());
    if (Object* from = o.ToObjectOrNull()) {
        for (const Str& name : m.EnumerableNames(from)) {
            if (name.View() == "__proto__") continue;
            m.Set(copy, name, m.Get(o, name));
        }
    }
    return copy;
}

// this._css and this._styles, made when missing.
Value Table(Machine& m, const Value& self, const char* name) {
    Value t = Field(m, self, name);
    if (t.IsObject()) return t;
    t = Value(m.NewObject());
    if (Object* o = self.ToObjectOrNull()) o->Put(m.Intern(name), t, prop::kDontEnum);
    return t;
}

// Stores `style` (an object, or null: a name without a style) under `name`
// with the TextFormat the sheet's transform makes of it.
void Store(Machine& m, const Value& self, const Str& name, const Value& style) {
    Value css = Table(m, self, "_css"), styles = Table(m, self, "_styles");
    Value format = m.CallMethod(self, m.Intern("transform"), {&style, 1});
    m.Set(css, name, style);
    m.Set(styles, name, format);
}

Value SetStyle(CallArgs& c) {
    Value style = c.Arg(1).IsObject() ? ShallowCopy(c.m, c.Arg(1)) : Value::Null();
    Store(c.m, c.thisValue, c.m.ToString(c.Arg(0)), style);
    return Value();
}

Value GetStyle(CallArgs& c) {
    Machine& m = c.m;
    Value css = Field(m, c.thisValue, "_css");
    if (!css.IsObject()) return Value::Null();
    Value style = m.Get(css, m.ToString(c.Arg(0)));
    return style.IsObject() ? ShallowCopy(m, style) : Value::Null();
}

Value GetStyleNames(CallArgs& c) {
    Machine& m = c.m;
    Ref<ArrayObject> names = m.NewArray();
    Value css = Field(m, c.thisValue, "_css");
    if (Object* o = css.ToObjectOrNull()) {
        for (const Str& name : m.EnumerableNames(o))
            if (name.View() != "__proto__") names->Push(m, Value(name));
    }
    return Value(names);
}

Value Clear(CallArgs& c) {
    if (Object* o = c.This()) {
        o->Put(c.m.Intern("_css"), Value(c.m.NewObject()), prop::kDontEnum);
        o->Put(c.m.Intern("_styles"), Value(c.m.NewObject()), prop::kDontEnum);
    }
    return Value();
}

// Rules replace the styles of their selectors (they do not merge into
// them); a text that does not parse changes nothing.
Value ParseCssFn(CallArgs& c) {
    Machine& m = c.m;
    auto rules = ParseCss(m, m.ToString(c.Arg(0)).View());
    if (!rules) return Value(false);
    for (const Rule& rule : *rules) {
        for (const std::string& selector : rule.selectors) {
            Value style(m.NewObject());
            for (const auto& [name, value] : rule.properties)
                m.Set(style, m.Intern(name), Value(Str(value)));
            Store(m, c.thisValue, Str(selector), style);
        }
    }
    return Value(true);
}

Value Load(CallArgs& c) {
    if (c.Count() == 0 || c.Arg(0).IsUndefined()) return Value(false);
    c.m.Set(c.thisValue, c.m.Intern("loaded"), Value(false));
    c.m.QueueLoad(c.thisValue, c.m.ToString(c.Arg(0)).String());
    return Value(true);
}

Value OnData(CallArgs& c) {
    Machine& m = c.m;
    Value ok(false);
    if (!c.Arg(0).IsUndefined())
        ok = Value(m.ToBoolean(m.CallMethod(c.thisValue, m.Intern("parse"), c.args)));
    m.Set(c.thisValue, m.Intern("loaded"), ok);
    m.CallMethod(c.thisValue, m.Intern("onLoad"), {&ok, 1});
    return Value();
}

// ---- transform -----------------------------------------------------------------

// parseInt of the value's text.
double ParseInt(Machine& m, const Value& v) {
    const Str text = m.ToString(v);  // the view below reads into it
    std::string_view s = TrimStart(text.View());
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    double n = 0;
    size_t digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9')
        n = n * 10 + (s[digits++] - '0');
    if (digits == 0) return std::nan("");
    return negative ? -n : n;
}

bool Is(const Value& v, std::string_view text) {
    return v.IsString() && v.AsString().View() == text;
}

// A style's fields as TextFormat's: what the runtime reads of each.
Value Transform(CallArgs& c) {
    Machine& m = c.m;
    const Value& style = c.Arg(0);
    if (style.IsNullish()) return Value::Null();
    Value format = m.Construct(m.Get(Value(m.Global()), m.Intern("TextFormat")), {});
    auto set = [&](const char* name, Value v) { m.Set(format, m.Intern(name), std::move(v)); };

    Value color = Field(m, style, "color");
    if (color.IsString()) {
        std::string_view s = color.AsString().View();
        bool hex = s.size() == 7 && s[0] == '#';
        for (size_t i = 1; hex && i < 7; ++i)
            hex = std::isxdigit(static_cast<unsigned char>(s[i])) != 0;
        if (hex)
            set("color",
                Value(static_cast<double>(std::stoul(std::string(s.substr(1)), nullptr, 16))));
    }
    Value display = Field(m, style, "display");
    if (Is(display, "inline") || Is(display, "block") || Is(display, "none"))
        set("display", display);
    Value family = Field(m, style, "fontFamily");
    if (m.ToBoolean(family)) {
        // The list's names without their leading spaces, empty ones dropped.
        std::string fonts;
        const Str names = m.ToString(family);  // the view below reads into it
        std::string_view list = names.View();
        for (size_t start = 0;;) {
            size_t comma = list.find(',', start);
            std::string_view one = TrimStart(list.substr(start, comma - start));
            if (!one.empty()) fonts += (fonts.empty() ? "" : ",") + std::string(one);
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        set("font", Value(Str(fonts)));
    }
    Value size = Field(m, style, "fontSize");
    if (m.ToBoolean(size)) {
        double n = ParseInt(m, size);
        if (n > 0) set("size", Value(n));
    }
    Value fontStyle = Field(m, style, "fontStyle");
    if (Is(fontStyle, "normal") || Is(fontStyle, "italic"))
        set("italic", Value(Is(fontStyle, "italic")));
    Value weight = Field(m, style, "fontWeight");
    if (Is(weight, "normal") || Is(weight, "bold")) set("bold", Value(Is(weight, "bold")));
    // Kerning is always given: off unless the style turns it on.
    Value kerning = Field(m, style, "kerning");
    bool kern = Is(kerning, "true");
    if (!kern && m.ToBoolean(kerning)) {
        double n = ParseInt(m, kerning);
        kern = !std::isnan(n) && n != 0;
    }
    set("kerning", Value(kern));
    for (auto [from, to] : {std::pair{"leading", "leading"},
                            {"letterSpacing", "letterSpacing"},
                            {"marginLeft", "leftMargin"},
                            {"marginRight", "rightMargin"}}) {
        Value v = Field(m, style, from);
        if (m.ToBoolean(v)) set(to, Value(ParseInt(m, v)));
    }
    Value align = Field(m, style, "textAlign");
    if (align.IsString()) {
        for (const char* a : {"left", "center", "right", "justify"})
            if (Str::EqualIgnoreCase(align.AsString().View(), a)) set("align", Value(Str(a)));
    }
    Value decoration = Field(m, style, "textDecoration");
    if (Is(decoration, "none") || Is(decoration, "underline"))
        set("underline", Value(Is(decoration, "underline")));
    return format;
}

Value Nothing(CallArgs&) {
    return Value();
}

}  // namespace

void InstallStyleSheet(Machine& m) {
    Value field = m.Get(Value(m.Global()), m.Intern("TextField"));
    Object* textField = field.ToObjectOrNull();
    if (!textField) textField = m.DefineClass(m.Global(), "TextField", Nothing, nullptr).Get();
    Ref<Object> proto = m.NewObject();
    m.DefineClass(textField, "StyleSheet", Nothing, nullptr, proto);
    const uint16_t flags = prop::kHidden | prop::kReadOnly;
    Object* p = proto.Get();
    m.Method(p, "clear", Clear, flags);
    m.Method(p, "getStyle", GetStyle, flags);
    m.Method(p, "getStyleNames", GetStyleNames, flags);
    m.Method(p, "load", Load, flags);
    m.Method(p, "parseCSS", ParseCssFn, flags);
    m.Method(p, "parse", ParseCssFn, flags);
    m.Method(p, "setStyle", SetStyle, flags);
    m.Method(p, "transform", Transform, flags);
    m.Method(p, "onData", OnData, flags);
}

}  // namespace zel::swf::avm1
