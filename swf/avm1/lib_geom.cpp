// flash.geom: Point, Rectangle, Matrix, ColorTransform and Transform. Their
// arithmetic is the scripts' own (+ joins strings, undefined gives NaN), as
// the runtime's versions of these classes are scripts themselves.
#include <array>
#include <cmath>

#include "swf/avm1/internal.h"

namespace zel::swf::avm1 {
namespace {

// Shorthand the class methods share: property access by plain C name, the scripts' arithmetic on
// Values, and construction of geom objects. It holds only a reference to the machine, so each
// method makes one on the stack for the length of its call.
struct G {
    Machine& m;
    Value Get(const Value& o, const char* name) { return m.Get(o, m.Intern(name)); }
    void Set(const Value& o, const char* name, Value v) { m.Set(o, m.Intern(name), v); }
    // The scripts' + (numbers, or strings when either is one).
    Value Add(const Value& a, const Value& b) {
        // Both sides become primitives before the string test, so an object operand takes part by
        // its primitive value. An x of "5" offset by 3 becomes the string "53", while 5 and 3 give
        // 8.
        Value pa = m.ToPrimitive(a), pb = m.ToPrimitive(b);
        if (pa.IsString() || pb.IsString()) return Value(Concat(m.ToString(pa), m.ToString(pb)));
        return Value(m.ToNumber(pa) + m.ToNumber(pb));
    }
    // Sub and Mul turn both sides into numbers and so never join: "5" less 3 is 2, where Add would
    // give "53". Setters that mix Add and Sub depend on this difference.
    Value Sub(const Value& a, const Value& b) { return Value(N(a) - N(b)); }
    Value Mul(const Value& a, const Value& b) { return Value(N(a) * N(b)); }
    double N(const Value& v) { return m.ToNumber(v); }
    // Looks the class up by name at each call, so a constructor that a script has put in its place
    // is the one that runs. An empty argument list matters too: it selects the constructor's
    // defaults.
    Value New(const char* cls, std::vector<Value> args) {
        Value ctor = m.Get(Value(Package()), m.Intern(cls));
        return m.Construct(ctor, args);
    }
    // Walks from the global object through flash to geom, the path InstallGeom lays down, and
    // keeps nothing between calls.
    Object* Package() {
        Value flash = m.Get(Value(m.Global()), m.Intern("flash"));
        Value geom = m.Get(flash, m.Intern("geom"));
        return geom.ToObjectOrNull();
    }
};

// ---- Point -------------------------------------------------------------------

Value PointCtor(CallArgs& c) {
    // The zeros apply only when no argument at all is given; with one argument y takes Arg(1) as
    // it stands, not 0. Arguments are stored unconverted, so a string stays a string until some
    // arithmetic needs a number.
    G g{c.m};
    if (c.Count() == 0) {
        g.Set(c.thisValue, "x", Value(0.0));
        g.Set(c.thisValue, "y", Value(0.0));
    } else {
        g.Set(c.thisValue, "x", c.Arg(0));
        g.Set(c.thisValue, "y", c.Arg(1));
    }
    return Value();
}

Value PointToString(CallArgs& c) {
    G g{c.m};
    std::string s = "(x=" + c.m.ToString(g.Get(c.thisValue, "x")).String() +
                    ", y=" + c.m.ToString(g.Get(c.thisValue, "y")).String() + ")";
    return Value(Str(s));
}

// Getter of the read-only length, worked out from x and y on each read: (3, 4) gives 5.
Value PointLength(CallArgs& c) {
    G g{c.m};
    double x = g.N(g.Get(c.thisValue, "x")), y = g.N(g.Get(c.thisValue, "y"));
    return Value(std::sqrt(x * x + y * y));
}

// Returns a new Point and leaves both operands alone, unlike offset, which changes the point
// itself. Addition follows the scripts' +, so a string coordinate joins.
Value PointAdd(CallArgs& c) {
    G g{c.m};
    return g.New("Point", {g.Add(g.Get(c.thisValue, "x"), g.Get(c.Arg(0), "x")),
                           g.Add(g.Get(c.thisValue, "y"), g.Get(c.Arg(0), "y"))});
}

Value PointSubtract(CallArgs& c) {
    G g{c.m};
    return g.New("Point", {g.Sub(g.Get(c.thisValue, "x"), g.Get(c.Arg(0), "x")),
                           g.Sub(g.Get(c.thisValue, "y"), g.Get(c.Arg(0), "y"))});
}

Value PointClone(CallArgs& c) {
    G g{c.m};
    return g.New("Point", {g.Get(c.thisValue, "x"), g.Get(c.thisValue, "y")});
}

// Any object with matching x and y will do, as the class is not checked here; RectEquals is
// stricter. An argument that is not an object is unequal at once.
Value PointEquals(CallArgs& c) {
    G g{c.m};
    Object* o = c.Arg(0).ToObjectOrNull();
    if (!o) return Value(false);
    return Value(c.m.LooseEquals(g.Get(c.thisValue, "x"), g.Get(c.Arg(0), "x")) &&
                 c.m.LooseEquals(g.Get(c.thisValue, "y"), g.Get(c.Arg(0), "y")));
}

// Scales the point in place to the given length. (3, 4) normalized to 10 has a length of 5, so x
// becomes 3 * 10 / 5 = 6 and y becomes 8.
Value PointNormalize(CallArgs& c) {
    G g{c.m};
    double x = g.N(g.Get(c.thisValue, "x")), y = g.N(g.Get(c.thisValue, "y"));
    double len = std::sqrt(x * x + y * y);
    double target = g.N(c.Arg(0));
    // A zero length has no direction and would divide by zero, so such a point stays as it is. A
    // NaN length fails the test as well and also leaves x and y untouched.
    if (len > 0) {
        g.Set(c.thisValue, "x", Value(x * target / len));
        g.Set(c.thisValue, "y", Value(y * target / len));
    }
    return Value();
}

Value PointOffset(CallArgs& c) {
    G g{c.m};
    g.Set(c.thisValue, "x", g.Add(g.Get(c.thisValue, "x"), c.Arg(0)));
    g.Set(c.thisValue, "y", g.Add(g.Get(c.thisValue, "y"), c.Arg(1)));
    return Value();
}

// Called on the class, not on a point: both ends come as arguments and this is not read.
Value PointDistance(CallArgs& c) {
    G g{c.m};
    double dx = g.N(g.Get(c.Arg(0), "x")) - g.N(g.Get(c.Arg(1), "x"));
    double dy = g.N(g.Get(c.Arg(0), "y")) - g.N(g.Get(c.Arg(1), "y"));
    return Value(std::sqrt(dx * dx + dy * dy));
}

Value PointInterpolate(CallArgs& c) {
    G g{c.m};
    double f = g.N(c.Arg(2));
    double x1 = g.N(g.Get(c.Arg(0), "x")), y1 = g.N(g.Get(c.Arg(0), "y"));
    double x2 = g.N(g.Get(c.Arg(1), "x")), y2 = g.N(g.Get(c.Arg(1), "y"));
    return g.New("Point", {Value(x2 + (x1 - x2) * f), Value(y2 + (y1 - y2) * f)});
}

// The angle is in radians, as std::cos and std::sin take it; a length of 2 at angle 0 gives (2,
// 0).
Value PointPolar(CallArgs& c) {
    G g{c.m};
    double len = g.N(c.Arg(0)), angle = g.N(c.Arg(1));
    return g.New("Point", {Value(len * std::cos(angle)), Value(len * std::sin(angle))});
}

// ---- Rectangle ---------------------------------------------------------------

Value RectCtor(CallArgs& c) {
    // As for Point, the zeros need an entirely empty argument list; otherwise all four properties
    // come from the arguments, unconverted.
    G g{c.m};
    if (c.Count() == 0) {
        for (const char* n : {"x", "y", "width", "height"})
            g.Set(c.thisValue, n, Value(0.0));
        return Value();
    }
    g.Set(c.thisValue, "x", c.Arg(0));
    g.Set(c.thisValue, "y", c.Arg(1));
    g.Set(c.thisValue, "width", c.Arg(2));
    g.Set(c.thisValue, "height", c.Arg(3));
    return Value();
}

Value RectToString(CallArgs& c) {
    G g{c.m};
    auto s = [&](const char* n) { return c.m.ToString(g.Get(c.thisValue, n)).String(); };
    return Value(
        Str("(x=" + s("x") + ", y=" + s("y") + ", w=" + s("width") + ", h=" + s("height") + ")"));
}

// Only x, y, width and height are stored. The edges, corners and size are accessors that compute
// from those four on each read and write back into them.
Value RectLeft(CallArgs& c) {
    return G{c.m}.Get(c.thisValue, "x");
}
// Moves the left edge and keeps the right one where it is. With x 10 and width 30, setting left to
// 15 gives width 30 + (10 - 15) = 25 and x 15, so right is still 40.
Value RectSetLeft(CallArgs& c) {
    G g{c.m};
    Value t = c.thisValue;
    // The width has to be set first, as it needs the old x; after x is overwritten the difference
    // would be zero and the right edge would move.
    g.Set(t, "width", g.Add(g.Get(t, "width"), g.Sub(g.Get(t, "x"), c.Arg(0))));
    g.Set(t, "x", c.Arg(0));
    return Value();
}
Value RectTop(CallArgs& c) {
    return G{c.m}.Get(c.thisValue, "y");
}
// The same for the vertical: the bottom edge stays, and height is worked out from the old y before
// y changes.
Value RectSetTop(CallArgs& c) {
    G g{c.m};
    Value t = c.thisValue;
    g.Set(t, "height", g.Add(g.Get(t, "height"), g.Sub(g.Get(t, "y"), c.Arg(0))));
    g.Set(t, "y", c.Arg(0));
    return Value();
}
// Uses the scripts' +, so a string x of "1" with width 2 reads as "12" here, while BoxOf makes it
// the number 3.
Value RectRight(CallArgs& c) {
    G g{c.m};
    return g.Add(g.Get(c.thisValue, "x"), g.Get(c.thisValue, "width"));
}
// Only the width changes: with x 10, a right of 25 gives 15. A right edge left of x gives a
// negative width, which isEmpty reports as empty.
Value RectSetRight(CallArgs& c) {
    G g{c.m};
    g.Set(c.thisValue, "width", g.Sub(c.Arg(0), g.Get(c.thisValue, "x")));
    return Value();
}
Value RectBottom(CallArgs& c) {
    G g{c.m};
    return g.Add(g.Get(c.thisValue, "y"), g.Get(c.thisValue, "height"));
}
Value RectSetBottom(CallArgs& c) {
    G g{c.m};
    g.Set(c.thisValue, "height", g.Sub(c.Arg(0), g.Get(c.thisValue, "y")));
    return Value();
}
Value RectTopLeft(CallArgs& c) {
    G g{c.m};
    return g.New("Point", {g.Get(c.thisValue, "x"), g.Get(c.thisValue, "y")});
}
// Moves the top left corner and keeps the bottom right one. With y 5 and height 20, a new y of 0
// gives height 20 + (5 - 0) = 25, so bottom stays at 25. Both sizes are set before x and y, as
// they need the old corner.
Value RectSetTopLeft(CallArgs& c) {
    G g{c.m};
    Value t = c.thisValue, p = c.Arg(0);
    Value px = g.Get(p, "x"), py = g.Get(p, "y");
    g.Set(t, "width", g.Add(g.Get(t, "width"), g.Sub(g.Get(t, "x"), px)));
    g.Set(t, "height", g.Add(g.Get(t, "height"), g.Sub(g.Get(t, "y"), py)));
    g.Set(t, "x", px);
    g.Set(t, "y", py);
    return Value();
}
Value RectBottomRight(CallArgs& c) {
    G g{c.m};
    // RectRight and RectBottom read nothing but this from the call, so they can be handed the same
    // arguments.
    return g.New("Point", {RectRight(c), RectBottom(c)});
}
// The top left corner stays; the point's distance from it becomes the new width and height.
Value RectSetBottomRight(CallArgs& c) {
    G g{c.m};
    Value t = c.thisValue, p = c.Arg(0);
    g.Set(t, "width", g.Sub(g.Get(p, "x"), g.Get(t, "x")));
    g.Set(t, "height", g.Sub(g.Get(p, "y"), g.Get(t, "y")));
    return Value();
}
// The size travels as a Point, with width in its x and height in its y; the setter reads it back
// the same way.
Value RectSize(CallArgs& c) {
    G g{c.m};
    return g.New("Point", {g.Get(c.thisValue, "width"), g.Get(c.thisValue, "height")});
}
Value RectSetSize(CallArgs& c) {
    G g{c.m};
    g.Set(c.thisValue, "width", g.Get(c.Arg(0), "x"));
    g.Set(c.thisValue, "height", g.Get(c.Arg(0), "y"));
    return Value();
}
Value RectClone(CallArgs& c) {
    G g{c.m};
    Value t = c.thisValue;
    return g.New("Rectangle",
                 {g.Get(t, "x"), g.Get(t, "y"), g.Get(t, "width"), g.Get(t, "height")});
}
Value RectIsEmpty(CallArgs& c) {
    G g{c.m};
    double w = g.N(g.Get(c.thisValue, "width")), h = g.N(g.Get(c.thisValue, "height"));
    // Written as not greater than zero, so that a NaN side counts as empty along with zero and
    // negative ones.
    return Value(!(w > 0) || !(h > 0));
}
// Clears the position too, not just the size.
Value RectSetEmpty(CallArgs& c) {
    G g{c.m};
    for (const char* n : {"x", "y", "width", "height"})
        g.Set(c.thisValue, n, Value(0.0));
    return Value();
}
// x >= left && x < right && y >= top && y < bottom, with the scripts' <
// (undefined for NaN) and && (the first value that is not true).
Value Contains(G& g, const Value& r, const Value& x, const Value& y) {
    Machine& m = g.m;
    Value rx = g.Get(r, "x"), ry = g.Get(r, "y");
    // The lower bounds are negated into plain booleans, so an undefined comparison passes there;
    // the upper bounds keep what LessThan returned. A NaN x therefore gets through the first test
    // and the second gives undefined. For x 0 and width 10, a point at 0 is inside and one at 10
    // is not.
    Value tests[4] = {
        Value(!m.ToBoolean(m.LessThan(x, rx))), m.LessThan(x, g.Add(rx, g.Get(r, "width"))),
        Value(!m.ToBoolean(m.LessThan(y, ry))), m.LessThan(y, g.Add(ry, g.Get(r, "height")))};
    // The last test needs no check, as its value is the answer whether it is true or not.
    for (int i = 0; i < 3; ++i)
        if (!m.ToBoolean(tests[i])) return tests[i];
    return tests[3];
}
Value RectContains(CallArgs& c) {
    G g{c.m};
    return Contains(g, c.thisValue, c.Arg(0), c.Arg(1));
}
Value RectContainsPoint(CallArgs& c) {
    G g{c.m};
    return Contains(g, c.thisValue, g.Get(c.Arg(0), "x"), g.Get(c.Arg(0), "y"));
}
// Both corners inside, compared as the scripts compare: a NaN side makes
// the answer undefined where a < or > meets it first.
Value RectContainsRectangle(CallArgs& c) {
    G g{c.m};
    Machine& m = c.m;
    Value o = c.Arg(0);
    Value x = g.Get(o, "x"), y = g.Get(o, "y");
    Value r = g.Add(x, g.Get(o, "width")), b = g.Add(y, g.Get(o, "height"));
    Value tx = g.Get(c.thisValue, "x"), ty = g.Get(c.thisValue, "y");
    Value tr = g.Add(tx, g.Get(c.thisValue, "width"));
    Value tb = g.Add(ty, g.Get(c.thisValue, "height"));
    // a >= lo, spelled as not (a < lo); atMost below swaps the operands to get a <= hi. Both give
    // a plain boolean, and a comparison that comes out undefined counts as true.
    auto atLeast = [&](const Value& a, const Value& lo) {
        return Value(!m.ToBoolean(m.LessThan(a, lo)));
    };
    auto atMost = [&](const Value& a, const Value& hi) {
        return Value(!m.ToBoolean(m.LessThan(hi, a)));
    };
    // The order decides which value comes back when several tests fail, so it is part of the
    // result. The strict tests shut out a rectangle without width on the left edge: at x 0 in a
    // rectangle from 0 to 10 its right edge is 0, and 0 < 0 fails. The same one at x 5 passes the
    // horizontal tests.
    const Value tests[8] = {atLeast(x, tx),    m.LessThan(x, tr), atLeast(y, ty),
                            m.LessThan(y, tb), m.LessThan(tx, r), atMost(r, tr),
                            m.LessThan(ty, b), atMost(b, tb)};
    for (int i = 0; i < 7; ++i)
        if (!m.ToBoolean(tests[i])) return tests[i];
    return tests[7];
}
Value RectEquals(CallArgs& c) {
    G g{c.m};
    Object* o = c.Arg(0).ToObjectOrNull();
    // Needs an instance of the class now found at flash.geom.Rectangle; a plain object with the
    // same four values is unequal.
    if (!o || !c.m.InstanceOf(c.Arg(0), Value(g.Get(Value(g.Package()), "Rectangle"))))
        return Value(false);
    for (const char* n : {"x", "y", "width", "height"})
        if (!c.m.LooseEquals(g.Get(c.thisValue, n), g.Get(c.Arg(0), n))) return Value(false);
    return Value(true);
}
// Moves each side outward by the given amount, so the size grows by twice that: x 10 and width 20
// inflated by 5 become x 5 and width 30. Negative amounts shrink, with no stop at zero.
Value RectInflate(CallArgs& c) {
    G g{c.m};
    Value t = c.thisValue;
    g.Set(t, "x", g.Sub(g.Get(t, "x"), c.Arg(0)));
    g.Set(t, "width", g.Add(g.Get(t, "width"), g.Mul(Value(2.0), c.Arg(0))));
    g.Set(t, "y", g.Sub(g.Get(t, "y"), c.Arg(1)));
    g.Set(t, "height", g.Add(g.Get(t, "height"), g.Mul(Value(2.0), c.Arg(1))));
    return Value();
}
Value RectInflatePoint(CallArgs& c) {
    G g{c.m};
    Value args[2] = {g.Get(c.Arg(0), "x"), g.Get(c.Arg(0), "y")};
    // Runs RectInflate on the same rectangle, with the point's x and y standing in for its two
    // arguments.
    CallArgs inner{c.m, c.thisValue, args, c.callee, Value()};
    return RectInflate(inner);
}
Value RectOffset(CallArgs& c) {
    G g{c.m};
    g.Set(c.thisValue, "x", g.Add(g.Get(c.thisValue, "x"), c.Arg(0)));
    g.Set(c.thisValue, "y", g.Add(g.Get(c.thisValue, "y"), c.Arg(1)));
    return Value();
}
Value RectOffsetPoint(CallArgs& c) {
    G g{c.m};
    Value args[2] = {g.Get(c.Arg(0), "x"), g.Get(c.Arg(0), "y")};
    // Hands the point's x and y to RectOffset as its two arguments, so both ways of moving share
    // the same addition.
    CallArgs inner{c.m, c.thisValue, args, c.callee, Value()};
    return RectOffset(inner);
}
// A rectangle as its edges, not its sizes, and in plain numbers. Intersection, intersects and
// union work on this, so strings no longer join there.
struct Box {
    double x0, y0, x1, y1;
};
Box BoxOf(G& g, const Value& r) {
    double x = g.N(g.Get(r, "x")), y = g.N(g.Get(r, "y"));
    return {x, y, x + g.N(g.Get(r, "width")), y + g.N(g.Get(r, "height"))};
}
// Math.min and Math.max: a NaN on either side wins.
double Min(double a, double b) {
    // std::min alone would depend on the order, since comparisons with NaN are false: std::min(1,
    // NaN) is 1, but std::min(NaN, 1) is NaN.
    return std::isnan(a) || std::isnan(b) ? std::nan("") : std::min(a, b);
}
double Max(double a, double b) {
    return std::isnan(a) || std::isnan(b) ? std::nan("") : std::max(a, b);
}
// The overlap runs from the greater left edge to the lesser right edge, and likewise for the
// vertical. Spans of 0 to 10 and 5 to 20 give x 5 and width 5.
Value RectIntersection(CallArgs& c) {
    G g{c.m};
    Box a = BoxOf(g, c.thisValue), b = BoxOf(g, c.Arg(0));
    double x0 = Max(a.x0, b.x0), y0 = Max(a.y0, b.y0);
    double x1 = Min(a.x1, b.x1), y1 = Min(a.y1, b.y1);
    // The negated comparisons catch NaN edges as well as rectangles that miss or merely touch each
    // other. With no arguments the constructor fills in zeros.
    if (!(x1 > x0) || !(y1 > y0)) return g.New("Rectangle", {});
    return g.New("Rectangle", {Value(x0), Value(y0), Value(x1 - x0), Value(y1 - y0)});
}
// The same condition under which RectIntersection finds an overlap: edges that only touch do not
// count, and a NaN gives false.
Value RectIntersects(CallArgs& c) {
    G g{c.m};
    Box a = BoxOf(g, c.thisValue), b = BoxOf(g, c.Arg(0));
    return Value(Min(a.x1, b.x1) > Max(a.x0, b.x0) && Min(a.y1, b.y1) > Max(a.y0, b.y0));
}
// The smallest rectangle around both. An empty one is not left out: joined with 0, 0, 0, 0, a span
// of 5 to 10 grows to 0 to 10.
Value RectUnion(CallArgs& c) {
    G g{c.m};
    Box a = BoxOf(g, c.thisValue), b = BoxOf(g, c.Arg(0));
    double x0 = Min(a.x0, b.x0), y0 = Min(a.y0, b.y0);
    double x1 = Max(a.x1, b.x1), y1 = Max(a.y1, b.y1);
    return g.New("Rectangle", {Value(x0), Value(y0), Value(x1 - x0), Value(y1 - y0)});
}

// ---- Matrix --------------------------------------------------------------------

constexpr const char* kM[6] = {"a", "b", "c", "d", "tx", "ty"};

// Without arguments the result is the identity; with even one argument all six values come from
// the arguments, in the order of kM.
Value MatrixCtor(CallArgs& c) {
    G g{c.m};
    if (c.Count() == 0) {
        double id[6] = {1, 0, 0, 1, 0, 0};
        for (int i = 0; i < 6; ++i)
            g.Set(c.thisValue, kM[i], Value(id[i]));
        return Value();
    }
    for (size_t i = 0; i < 6; ++i)
        g.Set(c.thisValue, kM[i], c.Arg(i));
    return Value();
}

// Takes the six values as numbers, in the order of kM, which Write and Concat6 rely on too. Matrix
// methods that go through Read and Write leave numbers behind even where a script had stored
// strings.
std::array<double, 6> Read(G& g, const Value& m) {
    std::array<double, 6> r{};
    for (int i = 0; i < 6; ++i)
        r[static_cast<size_t>(i)] = g.N(g.Get(m, kM[i]));
    return r;
}
void Write(G& g, const Value& m, const std::array<double, 6>& r) {
    for (int i = 0; i < 6; ++i)
        g.Set(m, kM[i], Value(r[static_cast<size_t>(i)]));
}
// this then o: the runtime's concat.
std::array<double, 6> Concat6(const std::array<double, 6>& t, const std::array<double, 6>& o) {
    // A point maps to x' = a * x + c * y + tx and y' = b * x + d * y + ty, and the result applies
    // t first. Moving by 10 and then scaling by 2 gives tx = 10 * 2 + 0 * 0 + 0 = 20; the other
    // order would leave it at 10.
    return {t[0] * o[0] + t[1] * o[2],        t[0] * o[1] + t[1] * o[3],
            t[2] * o[0] + t[3] * o[2],        t[2] * o[1] + t[3] * o[3],
            t[4] * o[0] + t[5] * o[2] + o[4], t[4] * o[1] + t[5] * o[3] + o[5]};
}

Value MatrixToString(CallArgs& c) {
    G g{c.m};
    std::string s = "(";
    for (int i = 0; i < 6; ++i) {
        if (i) s += ", ";
        s += kM[i];
        s += '=';
        s += c.m.ToString(g.Get(c.thisValue, kM[i])).View();
    }
    return Value(Str(s + ")"));
}
// Copies the values as they are, without Read's conversion, so a string stays a string in the
// copy.
Value MatrixClone(CallArgs& c) {
    G g{c.m};
    std::vector<Value> a;
    for (int i = 0; i < 6; ++i)
        a.push_back(g.Get(c.thisValue, kM[i]));
    return g.New("Matrix", a);
}
Value MatrixIdentity(CallArgs& c) {
    G g{c.m};
    Write(g, c.thisValue, {1, 0, 0, 1, 0, 0});
    return Value();
}
// Both matrices are read in full before anything is written, so a matrix can be concatenated with
// itself.
Value MatrixConcat(CallArgs& c) {
    G g{c.m};
    Write(g, c.thisValue, Concat6(Read(g, c.thisValue), Read(g, c.Arg(0))));
    return Value();
}
// Applied after the matrix's present effect, so the translation is scaled as well as the four
// other values.
Value MatrixScale(CallArgs& c) {
    G g{c.m};
    double sx = g.N(c.Arg(0)), sy = g.N(c.Arg(1));
    Write(g, c.thisValue, Concat6(Read(g, c.thisValue), {sx, 0, 0, sy, 0, 0}));
    return Value();
}
// The angle is in radians. A quarter turn takes (1, 0) to (0, 1), which is clockwise on a screen
// whose y grows downward. The translation turns along with the rest.
Value MatrixRotate(CallArgs& c) {
    G g{c.m};
    double r = g.N(c.Arg(0));
    double cs = std::cos(r), sn = std::sin(r);
    Write(g, c.thisValue, Concat6(Read(g, c.thisValue), {cs, sn, -sn, cs, 0, 0}));
    return Value();
}
// Works on the raw properties with the scripts' + and leaves the other four alone, so a string tx
// joins here, where concat would have made it a number.
Value MatrixTranslate(CallArgs& c) {
    G g{c.m};
    Value t = c.thisValue;
    g.Set(t, "tx", g.Add(g.Get(t, "tx"), c.Arg(0)));
    g.Set(t, "ty", g.Add(g.Get(t, "ty"), c.Arg(1)));
    return Value();
}
Value MatrixInvert(CallArgs& c) {
    G g{c.m};
    auto m = Read(g, c.thisValue);
    double det = m[0] * m[3] - m[1] * m[2];
    // Without an inverse the matrix becomes the identity, which also avoids the division by zero.
    // A NaN determinant is not equal to 0 and carries on, leaving NaN in the result.
    if (det == 0) {
        Write(g, c.thisValue, {1, 0, 0, 1, 0, 0});
        return Value();
    }
    std::array<double, 6> r{m[3] / det, -m[1] / det, -m[2] / det, m[0] / det, 0, 0};
    // The inverted linear part applied to the old translation, negated. With a and d of 2 and tx
    // 10, r[0] is 0.5 and r[4] is -(0.5 * 10) = -5, so x 10 goes back to 0.5 * 10 - 5 = 0.
    r[4] = -(r[0] * m[4] + r[2] * m[5]);
    r[5] = -(r[1] * m[4] + r[3] * m[5]);
    Write(g, c.thisValue, r);
    return Value();
}
Value MatrixCreateBox(CallArgs& c) {
    G g{c.m};
    // A missing rotation is NaN here (not in createGradientBox).
    double sx = g.N(c.Arg(0)), sy = g.N(c.Arg(1));
    double r = c.Count() > 2 ? g.N(c.Arg(2)) : std::nan("");
    double tx = c.Count() > 3 ? g.N(c.Arg(3)) : 0, ty = c.Count() > 4 ? g.N(c.Arg(4)) : 0;
    double cs = std::cos(r), sn = std::sin(r);
    // Amounts to rotating first and scaling after, as sx goes with both parts of x' and sy with
    // both of y'. With scales 2 and 3 and a quarter turn, (1, 0) goes to (0, 3).
    Write(g, c.thisValue, {sx * cs, sy * sn, -sx * sn, sy * cs, tx, ty});
    return Value();
}
Value MatrixCreateGradientBox(CallArgs& c) {
    G g{c.m};
    double w = g.N(c.Arg(0)), h = g.N(c.Arg(1));
    double r = c.Count() > 2 ? g.N(c.Arg(2)) : 0;
    double tx = c.Count() > 3 ? g.N(c.Arg(3)) : 0, ty = c.Count() > 4 ? g.N(c.Arg(4)) : 0;
    double sx = w / 1638.4, sy = h / 1638.4;
    double cs = std::cos(r), sn = std::sin(r);
    // Puts the matrix's origin at the middle of the box, not at its corner: a box of 200 by 100 at
    // (10, 20) gets tx 110 and ty 70.
    Write(g, c.thisValue, {sx * cs, sy * sn, -sx * sn, sy * cs, tx + w / 2, ty + h / 2});
    return Value();
}
Value MatrixTransformPoint(CallArgs& c) {
    G g{c.m};
    auto m = Read(g, c.thisValue);
    double x = g.N(g.Get(c.Arg(0), "x")), y = g.N(g.Get(c.Arg(0), "y"));
    return g.New("Point", {Value(m[0] * x + m[2] * y + m[4]), Value(m[1] * x + m[3] * y + m[5])});
}
// Leaves out tx and ty, for distances and directions, which a move does not change.
Value MatrixDeltaTransformPoint(CallArgs& c) {
    G g{c.m};
    auto m = Read(g, c.thisValue);
    double x = g.N(g.Get(c.Arg(0), "x")), y = g.N(g.Get(c.Arg(0), "y"));
    return g.New("Point", {Value(m[0] * x + m[2] * y), Value(m[1] * x + m[3] * y)});
}

// ---- ColorTransform --------------------------------------------------------------------

constexpr const char* kC[8] = {"redMultiplier",   "greenMultiplier", "blueMultiplier",
                               "alphaMultiplier", "redOffset",       "greenOffset",
                               "blueOffset",      "alphaOffset"};

Value ColorCtor(CallArgs& c) {
    G g{c.m};
    double dflt[8] = {1, 1, 1, 1, 0, 0, 0, 0};
    // Follows the order of kC: the four multipliers, then the four offsets in the same order of
    // colours, so index i + 4 is the offset that belongs to multiplier i. The defaults leave a
    // colour unchanged.
    for (size_t i = 0; i < 8; ++i)
        g.Set(c.thisValue, kC[i], c.Count() == 0 ? Value(dflt[i]) : c.Arg(i));
    return c.thisValue;
}
Value ColorToString(CallArgs& c) {
    G g{c.m};
    std::string s = "(";
    for (int i = 0; i < 8; ++i) {
        if (i) s += ", ";
        s += kC[i];
        s += '=';
        s += c.m.ToString(g.Get(c.thisValue, kC[i])).View();
    }
    return Value(Str(s + ")"));
}
// Built from the offsets alone; the multipliers play no part. Offsets of 255, 128 and 0 give
// 0xFF8000. Just the low eight bits of each count, so 256 reads as 0 and -1 as 255.
Value ColorRgb(CallArgs& c) {
    G g{c.m};
    auto r = static_cast<uint32_t>(c.m.ToInt32(g.Get(c.thisValue, "redOffset")));
    auto gr = static_cast<uint32_t>(c.m.ToInt32(g.Get(c.thisValue, "greenOffset")));
    auto b = static_cast<uint32_t>(c.m.ToInt32(g.Get(c.thisValue, "blueOffset")));
    return Value(static_cast<double>(((r & 0xFF) << 16) | ((gr & 0xFF) << 8) | (b & 0xFF)));
}
// Makes every pixel this one colour: with zero multipliers nothing of its own red, green and blue
// is left, and the offsets supply the new ones. The alpha multiplier and offset stay as they were.
Value ColorSetRgb(CallArgs& c) {
    G g{c.m};
    auto v = static_cast<uint32_t>(c.m.ToInt32(c.Arg(0)));
    g.Set(c.thisValue, "redMultiplier", Value(0.0));
    g.Set(c.thisValue, "greenMultiplier", Value(0.0));
    g.Set(c.thisValue, "blueMultiplier", Value(0.0));
    g.Set(c.thisValue, "redOffset", Value(static_cast<double>((v >> 16) & 0xFF)));
    g.Set(c.thisValue, "greenOffset", Value(static_cast<double>((v >> 8) & 0xFF)));
    g.Set(c.thisValue, "blueOffset", Value(static_cast<double>(v & 0xFF)));
    return Value();
}
// The result applies the argument's transform first and then this one. With multiplier 0.5 and
// offset 10 here, and 2 and 20 in the argument, the offset becomes 10 + 0.5 * 20 = 20 and the
// multiplier 1. Taking the product first would give an offset of 30.
Value ColorConcat(CallArgs& c) {
    G g{c.m};
    Value t = c.thisValue, o = c.Arg(0);
    for (int i = 0; i < 4; ++i) {
        // Offsets first, as they need the multipliers before the product.
        g.Set(t, kC[i + 4],
              Value(g.N(g.Get(t, kC[i + 4])) + g.N(g.Get(t, kC[i])) * g.N(g.Get(o, kC[i + 4]))));
        g.Set(t, kC[i], Value(g.N(g.Get(t, kC[i])) * g.N(g.Get(o, kC[i]))));
    }
    return Value();
}

// ---- Transform: a clip's matrix and colours ------------------------------------------------

ActionTarget* TransformClip(CallArgs& c) {
    // The clip is resolved again on each access and not kept as a pointer. The accessors below
    // give undefined, or do nothing, when no clip comes back.
    return c.m.ToClip(c.m.Get(c.thisValue, c.m.Intern("__clip")));
}

Value TransformCtor(CallArgs& c) {
    if (!c.m.ToClip(c.Arg(0))) return Value();
    // The reference sits in a hidden property of the object itself, where TransformClip looks for
    // it.
    if (Object* self = c.This()) self->Put(c.m.Intern("__clip"), c.Arg(0), prop::kHidden);
    return Value();
}

// new Transform(clip): without a clip there is no object at all.
Value TransformNew(CallArgs& c) {
    if (!c.m.ToClip(c.Arg(0))) return Value();
    // The prototype is read from the constructor that was called, so one a script has replaced is
    // used for the new object.
    Value proto = c.m.Get(Value(c.callee), c.m.Intern("prototype"));
    Ref<Object> self = c.m.NewObject(proto.ToObjectOrNull());
    self->Put(c.m.Intern("__clip"), c.Arg(0), prop::kHidden);
    return Value(self);
}

// What the setters take: instances of the class only.
bool IsA(G& g, const Value& v, const char* cls) {
    // The class is looked up in flash.geom at the time of the call. A plain object with the right
    // property names fails here, though ClipSetTransform would take it.
    return v.IsObject() && g.m.InstanceOf(v, g.m.Get(Value(g.Package()), g.m.Intern(cls)));
}

// Scripts see pixels while the clip's matrix moves in twips, 20 to a pixel: a tx of 200 reads as
// 10. The other four are ratios and need no conversion.
Value MatrixValue(G& g, const Matrix& m) {
    return g.New("Matrix", {Value(m.a), Value(m.b), Value(m.c), Value(m.d), Value(m.tx / 20),
                            Value(m.ty / 20)});
}

// Gives a fresh Matrix on each read. Changing it does nothing to the clip until a script assigns
// it back.
Value TransformMatrix(CallArgs& c) {
    G g{c.m};
    ActionTarget* t = TransformClip(c);
    return t ? MatrixValue(g, t->GetMatrix()) : Value();
}
// Copies the numbers over, turning pixels back into twips, so later changes to the script's Matrix
// do not reach the clip.
Value TransformSetMatrix(CallArgs& c) {
    G g{c.m};
    ActionTarget* t = TransformClip(c);
    if (!t || !IsA(g, c.Arg(0), "Matrix")) return Value();
    auto r = Read(g, c.Arg(0));
    t->SetMatrix(Matrix{r[0], r[1], r[2], r[3], r[4] * 20, r[5] * 20});
    return Value();
}
Value TransformConcatenatedMatrix(CallArgs& c) {
    G g{c.m};
    ActionTarget* t = TransformClip(c);
    return t ? MatrixValue(g, t->ToStage()) : Value();
}
// The arguments go by position and must stay in the order of kC, which ColorCtor fills from.
Value ColorValue(G& g, const ColorTransform& x) {
    return g.New("ColorTransform", {Value(x.rMul), Value(x.gMul), Value(x.bMul), Value(x.aMul),
                                    Value(x.rAdd), Value(x.gAdd), Value(x.bAdd), Value(x.aAdd)});
}
Value TransformColor(CallArgs& c) {
    G g{c.m};
    ActionTarget* t = TransformClip(c);
    return t ? ColorValue(g, t->GetColorTransform()) : Value();
}
Value TransformSetColor(CallArgs& c) {
    G g{c.m};
    ActionTarget* t = TransformClip(c);
    if (!t || !IsA(g, c.Arg(0), "ColorTransform")) return Value();
    double v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = g.N(g.Get(c.Arg(0), kC[i]));
    t->SetColorTransform(ColorTransform{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
    return Value();
}
Value TransformConcatenatedColor(CallArgs& c) {
    G g{c.m};
    ActionTarget* t = TransformClip(c);
    if (!t) return Value();
    // Each step in the runtime's 16 bits: multipliers in 8.8, offsets whole.
    auto wrap = [](double d) {
        // Rounds down and wraps into -32768 to 32767, with 0 for what is not finite. std::fmod
        // keeps the sign of its input, hence a correction on either side: 40000 becomes -25536 and
        // -40000 becomes 25536.
        if (!std::isfinite(d)) return 0.0;
        double w = std::fmod(std::floor(d), 65536.0);
        if (w >= 32768) w -= 65536;
        if (w < -32768) w += 65536;
        return w;
    };
    // A multiplier of 0.3 is 76.8 in 256ths, cut to 76, and comes back as 0.296875. One of 200 is
    // 51200, which wraps to -14336 and comes back as -56.
    auto fixed = [&](ColorTransform x) {
        for (double* mul : {&x.rMul, &x.gMul, &x.bMul, &x.aMul})
            *mul = wrap(*mul * 256) / 256;
        for (double* add : {&x.rAdd, &x.gAdd, &x.bAdd, &x.aAdd})
            *add = wrap(*add);
        return x;
    };
    ColorTransform x = t->GetColorTransform();
    // Goes from the nearest parent up to the root, with the parent on the left of the product.
    // Rounding and wrapping happen after each step, so multiplying everything first and rounding
    // once could give another result. A clip without a parent keeps its values unrounded.
    for (ActionTarget* p = t->Parent(); p; p = p->Parent())
        x = fixed(p->GetColorTransform() * x);
    return ColorValue(g, x);
}
Value TransformPixelBounds(CallArgs& c) {
    G g{c.m};
    ActionTarget* t = TransformClip(c);
    if (!t) return Value();
    // In the stage's pixels: through the root's own transform too.
    TwipsRect own = t->Bounds(nullptr);
    // Has to come before the corners are mapped, as an empty box has no corners to measure; the
    // answer is then a rectangle of zeros.
    if (own.Empty()) return g.New("Rectangle", {Value(0.0), Value(0.0), Value(0.0), Value(0.0)});
    Matrix m = t->ToStage();
    // Starts inside out, so that the first corner sets all four sides.
    TwipsRect b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    // All four corners are needed once the clip is turned. A square from (0, 0) to (20, 20) turned
    // by 45 degrees has both of those corners at x 0, and only the other two show its width.
    for (double x : {own.xMin, own.xMax}) {
        for (double y : {own.yMin, own.yMax}) {
            PointD p = m.Apply(x, y);
            b.xMin = std::min(b.xMin, p.x);
            b.yMin = std::min(b.yMin, p.y);
            b.xMax = std::max(b.xMax, p.x);
            b.yMax = std::max(b.yMax, p.y);
        }
    }
    return g.New("Rectangle", {Value(b.xMin / 20), Value(b.yMin / 20),
                               Value((b.xMax - b.xMin) / 20), Value((b.yMax - b.yMin) / 20)});
}

}  // namespace

// MovieClip.transform: a Transform of the clip; setting one takes its
// matrix and colours.
Value ClipTransform(CallArgs& c) {
    // Makes a new Transform on each read, so two reads give two objects; both act on the same
    // clip.
    G g{c.m};
    if (!c.m.ToClip(c.thisValue)) return Value();
    return g.New("Transform", {c.thisValue});
}

Value ClipSetTransform(CallArgs& c) {
    G g{c.m};
    ActionTarget* t = c.m.ToClip(c.thisValue);
    if (!t || !c.Arg(0).IsObject()) return Value();
    Value from = c.Arg(0);
    // Any object will do here, with no check of its class, and each half is optional: where matrix
    // or colorTransform is not an object, the clip keeps what it has. From a real Transform this
    // read runs its getter, which gives pixels, hence the factor of 20 below.
    Value mx = g.Get(from, "matrix");
    if (mx.IsObject()) {
        auto r = Read(g, mx);
        t->SetMatrix(Matrix{r[0], r[1], r[2], r[3], r[4] * 20, r[5] * 20});
    }
    Value cx = g.Get(from, "colorTransform");
    if (cx.IsObject()) {
        double v[8];
        for (int i = 0; i < 8; ++i)
            v[i] = g.N(g.Get(cx, kC[i]));
        t->SetColorTransform(ColorTransform{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
    }
    return Value();
}

// Builds flash.geom and hangs the classes on it. Methods look up the classes they create when they
// run, not here, so the order in which the classes are defined does not matter to them.
void InstallGeom(Machine& m) {
    Ref<Object> flash = m.NewObject();
    Ref<Object> geom = m.NewObject();
    m.Global()->Put(m.Intern("flash"), Value(flash), prop::kHidden | prop::kVersion8);
    flash->Put(m.Intern("geom"), Value(geom), prop::kHidden);
    // Without a setter the property gets an undefined one, which is how length, pixelBounds and
    // the concatenated values are declared as read-only.
    auto accessor = [&](Object* on, const char* name, NativeFn get, NativeFn set) {
        on->PutAccessor(m.Intern(name), Value(m.NewNative(get)),
                        set ? Value(m.NewNative(set)) : Value(), prop::kHidden);
    };

    Ref<Object> pp = m.NewObject();
    Ref<FunctionObject> point = m.DefineClass(geom.Get(), "Point", PointCtor, nullptr, pp);
    m.Method(pp.Get(), "toString", PointToString);
    m.Method(pp.Get(), "add", PointAdd);
    m.Method(pp.Get(), "subtract", PointSubtract);
    m.Method(pp.Get(), "clone", PointClone);
    m.Method(pp.Get(), "equals", PointEquals);
    m.Method(pp.Get(), "normalize", PointNormalize);
    m.Method(pp.Get(), "offset", PointOffset);
    accessor(pp.Get(), "length", PointLength, nullptr);
    // These three go on the constructor and not on the prototype, so scripts call them as
    // Point.distance(a, b).
    m.Method(point.Get(), "distance", PointDistance);
    m.Method(point.Get(), "interpolate", PointInterpolate);
    m.Method(point.Get(), "polar", PointPolar);

    Ref<Object> rp = m.NewObject();
    m.DefineClass(geom.Get(), "Rectangle", RectCtor, nullptr, rp);
    Object* r = rp.Get();
    m.Method(r, "toString", RectToString);
    m.Method(r, "clone", RectClone);
    m.Method(r, "isEmpty", RectIsEmpty);
    m.Method(r, "setEmpty", RectSetEmpty);
    m.Method(r, "contains", RectContains);
    m.Method(r, "containsPoint", RectContainsPoint);
    m.Method(r, "containsRectangle", RectContainsRectangle);
    m.Method(r, "equals", RectEquals);
    m.Method(r, "inflate", RectInflate);
    m.Method(r, "inflatePoint", RectInflatePoint);
    m.Method(r, "offset", RectOffset);
    m.Method(r, "offsetPoint", RectOffsetPoint);
    m.Method(r, "intersection", RectIntersection);
    m.Method(r, "intersects", RectIntersects);
    m.Method(r, "union", RectUnion);
    accessor(r, "left", RectLeft, RectSetLeft);
    accessor(r, "top", RectTop, RectSetTop);
    accessor(r, "right", RectRight, RectSetRight);
    accessor(r, "bottom", RectBottom, RectSetBottom);
    accessor(r, "topLeft", RectTopLeft, RectSetTopLeft);
    accessor(r, "bottomRight", RectBottomRight, RectSetBottomRight);
    accessor(r, "size", RectSize, RectSetSize);

    Ref<Object> mp = m.NewObject();
    m.DefineClass(geom.Get(), "Matrix", MatrixCtor, nullptr, mp);
    Object* mx = mp.Get();
    m.Method(mx, "toString", MatrixToString);
    m.Method(mx, "clone", MatrixClone);
    m.Method(mx, "identity", MatrixIdentity);
    m.Method(mx, "concat", MatrixConcat);
    m.Method(mx, "scale", MatrixScale);
    m.Method(mx, "rotate", MatrixRotate);
    m.Method(mx, "translate", MatrixTranslate);
    m.Method(mx, "invert", MatrixInvert);
    m.Method(mx, "createBox", MatrixCreateBox);
    m.Method(mx, "createGradientBox", MatrixCreateGradientBox);
    m.Method(mx, "transformPoint", MatrixTransformPoint);
    m.Method(mx, "deltaTransformPoint", MatrixDeltaTransformPoint);

    Ref<Object> cp = m.NewObject();
    m.DefineClass(geom.Get(), "ColorTransform", ColorCtor, nullptr, cp);
    m.Method(cp.Get(), "toString", ColorToString);
    m.Method(cp.Get(), "concat", ColorConcat);
    accessor(cp.Get(), "rgb", ColorRgb, ColorSetRgb);

    Ref<Object> tp = m.NewObject();
    // The one class here with a creating function of its own, as new Transform must be able to
    // yield no object.
    m.DefineClass(geom.Get(), "Transform", TransformCtor, TransformNew, tp);
    accessor(tp.Get(), "matrix", TransformMatrix, TransformSetMatrix);
    accessor(tp.Get(), "concatenatedMatrix", TransformConcatenatedMatrix, nullptr);
    accessor(tp.Get(), "colorTransform", TransformColor, TransformSetColor);
    accessor(tp.Get(), "concatenatedColorTransform", TransformConcatenatedColor, nullptr);
    accessor(tp.Get(), "pixelBounds", TransformPixelBounds, nullptr);

    // Skipped when there is no MovieClip prototype to extend. The property carries the same
    // version flag as flash itself, whose Transform class its getter needs.
    if (Object* clip = m.Prototype("MovieClip"))
        clip->PutAccessor(m.Intern("transform"), Value(m.NewNative(ClipTransform)),
                          Value(m.NewNative(ClipSetTransform)), prop::kHidden | prop::kVersion8);
}

}  // namespace zel::swf::avm1
