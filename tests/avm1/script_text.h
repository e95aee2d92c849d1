// Assembler text for common script statements, so that a test reads close
// to the script it stands for: Trace(Call("a.b.f", {S("x"), N(1)})) is
// trace(a.b.f("x", 1)). Each expression pushes one value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zel::swf::test::script {

using Code = std::string;

inline Code Quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

inline Code S(std::string_view s) {
    return "Push " + Quote(s) + "\n";
}
inline Code N(double n) {
    std::string t = std::to_string(n);
    if (n == static_cast<int>(n)) t = std::to_string(static_cast<int>(n));
    return "Push " + t + "\n";
}
inline Code Bool(bool b) {
    return b ? "Push true\n" : "Push false\n";
}
inline Code Undefined() {
    return "Push undefined\n";
}
inline Code Null() {
    return "Push null\n";
}

// The value of a dotted path: a variable, then its members.
inline Code V(std::string_view path) {
    Code out;
    size_t start = 0;
    bool first = true;
    while (true) {
        size_t dot = path.find('.', start);
        std::string_view part = path.substr(start, dot - start);
        out += "Push " + Quote(part) + "\n" + (first ? "GetVariable\n" : "GetMember\n");
        first = false;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

inline Code Args(const std::vector<Code>& args) {
    Code out;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        out += *it;
    return out + N(static_cast<double>(args.size()));
}

// path(args): a method of the object before the last dot, or a function.
inline Code Call(std::string_view path, const std::vector<Code>& args = {}) {
    size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return Args(args) + "Push " + Quote(path) + "\nCallFunction\n";
    return Args(args) + V(path.substr(0, dot)) + "Push " + Quote(path.substr(dot + 1)) +
           "\nCallMethod\n";
}

// value.method(args), on any pushed value.
inline Code CallOn(const Code& object, std::string_view method,
                   const std::vector<Code>& args = {}) {
    return Args(args) + object + "Push " + Quote(method) + "\nCallMethod\n";
}

inline Code New(std::string_view path, const std::vector<Code>& args = {}) {
    size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return Args(args) + "Push " + Quote(path) + "\nNewObject\n";
    return Args(args) + V(path.substr(0, dot)) + "Push " + Quote(path.substr(dot + 1)) +
           "\nNewMethod\n";
}

inline Code Member(const Code& object, std::string_view name) {
    return object + "Push " + Quote(name) + "\nGetMember\n";
}

// An array literal.
inline Code Arr(const std::vector<Code>& elements) {
    return Args(elements) + "InitArray\n";
}

// An object literal of (name, value) pairs.
inline Code Obj(const std::vector<std::pair<std::string, Code>>& fields) {
    Code out;
    for (const auto& [name, value] : fields)
        out += S(name) + value;
    return out + N(static_cast<double>(fields.size())) + "InitObject\n";
}

// function (params) { body }, as a value.
inline Code Function(std::string_view params, const Code& body) {
    return "DefineFunction (" + std::string(params) + ") {\n" + body + "}\n";
}

// Statements.
inline Code Var(std::string_view name, const Code& value) {
    return "Push " + Quote(name) + "\n" + value + "DefineLocal\n";
}
inline Code Set(std::string_view name, const Code& value) {
    return "Push " + Quote(name) + "\n" + value + "SetVariable\n";
}
inline Code SetMember(const Code& object, std::string_view name, const Code& value) {
    return object + "Push " + Quote(name) + "\n" + value + "SetMember\n";
}
inline Code Trace(const Code& value) {
    return value + "Trace\n";
}
inline Code Do(const Code& value) {
    return value + "Pop\n";
}
// a + b (strings join).
inline Code Add(const Code& a, const Code& b) {
    return a + b + "Add2\n";
}
inline Code TypeOf(const Code& value) {
    return value + "TypeOf\n";
}

}  // namespace zel::swf::test::script
