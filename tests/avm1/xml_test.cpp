// XML and XMLNode beyond the parser: attribute order, namespaces, moving
// nodes, the prototype that nodes get.
#include <gtest/gtest.h>

#include "script_fixture.h"
#include "script_text.h"

namespace zel::swf {
namespace {

using namespace test::script;
using Lines = std::vector<std::string>;

// Runs small scripts against the XML classes and compares their traced lines with what is
// expected. The table's scripts are assembler text joined from the script helpers, and
// test::Traces plays each one as a one-frame movie of version 8. Since each entry has a movie to
// itself, variable names such as a and x can repeat. The last test stands apart because it
// replaces XMLNode.prototype for its whole movie.
struct Case {
    const char* name;
    Code script;
    Lines traces;
};

TEST(Xml, Methods) {
    // In the namespace case c sits under q, which binds p again, so its namespace is u2; p:d lies
    // beside q and sees only the u1 of r.
    const Case cases[] = {
        {"attributes keep the text's order; the first of a repeated one wins",
         Var("x", New("XML", {S("<a y=\"1\" x=\"2\" y=\"3\"/>")})) + Trace(V("x")),
         {"<a y=\"1\" x=\"2\" />"}},
        {"a prefix's namespace comes from the nearest declaration up the tree",
         Var("x", New("XML", {S("<r xmlns:p=\"u1\"><q xmlns:p=\"u2\"><p:c/></q><p:d/></r>")})) +
             Var("c", V("x.firstChild.firstChild.firstChild")) +
             Trace(Add(V("c.prefix"), Add(S(" "), V("c.namespaceURI")))) +
             Trace(V("x.firstChild.lastChild.namespaceURI")) +
             Trace(CallOn(V("c"), "getPrefixForNamespace", {S("u1")})) +
             Trace(CallOn(V("c"), "getNamespaceForPrefix", {S("none")})),
         {"p u2", "u1", "p", "null"}},
        {"insertBefore moves a node out of another tree",
         Var("a", New("XML", {S("<a><b/></a>")})) + Var("c", New("XML", {S("<c/>")})) +
             Do(CallOn(V("a.firstChild"), "insertBefore",
                       {V("c.firstChild"), V("a.firstChild.firstChild")})) +
             Trace(V("a")) + Trace(V("c")),
         {"<a><c /><b /></a>", ""}},
        {"insertBefore leaves a node's own child where it is",
         Var("a", New("XML", {S("<a><b/><c/></a>")})) +
             Do(CallOn(V("a.firstChild"), "insertBefore",
                       {V("a.firstChild.lastChild"), V("a.firstChild.firstChild")})) +
             Trace(V("a")),
         {"<a><b /><c /></a>"}},
        {"a document's name frames its children; undefined keeps it",
         Var("a", New("XML", {S("<b/>")})) + SetMember(V("a"), "nodeName", S("doc")) +
             SetMember(V("a"), "nodeName", Undefined()) + Trace(V("a")) +
             SetMember(V("a"), "nodeName", Null()) + Trace(V("a")),
         {"<doc><b /></doc>", "<b />"}},
        {"byte counts exist once a load is asked for",
         Var("a", New("XML")) + Trace(Call("a.getBytesLoaded")) +
             Do(Call("a.load", {S("missing.xml")})) + Trace(Call("a.getBytesLoaded")) +
             Trace(Call("a.getBytesTotal")),
         {"undefined", "0", "undefined"}},
    };
    for (const Case& c : cases) {
        // An EXPECT lets the later entries run after a failure, so the message needs the entry's
        // name to tell which one failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::Traces(c.script, 8), c.traces);
    }
}

// V("XMLNode.prototype") is read before the replacement, so p inherits from the built-in
// prototype. The swap has to come before the XML is made, as the parsed nodes are to be created
// with it in place. Only p has kind, so reading mine from a node shows which prototype it got.
TEST(Xml, NodesTakeTheMovieSXmlNodePrototype) {
    // A prototype of the movie's that inherits the node's methods.
    Code s = Var("p", New("Object")) + SetMember(V("p"), "__proto__", V("XMLNode.prototype")) +
             SetMember(V("p"), "kind", S("mine")) + SetMember(V("XMLNode"), "prototype", V("p")) +
             Var("x", New("XML", {S("<a><b/></a>")})) + Trace(V("x.firstChild.kind")) +
             Trace(V("x.firstChild.firstChild.kind")) +
             Trace(Member(Call("x.createElement", {S("c")}), "kind"));
    EXPECT_EQ(test::Traces(s, 8), (Lines{"mine", "mine", "mine"}));
}

}  // namespace
}  // namespace zel::swf
