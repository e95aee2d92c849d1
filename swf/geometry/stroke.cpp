#include "swf/geometry/stroke.h"

#include <algorithm>
#include <cmath>

#include "swf/geometry/flatten.h"

namespace zel::swf::geometry {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Vertex {
    PointD p;
    bool corner;  // a point where two segments of the path meet (not inside a curve)
};

PointD Add(PointD a, PointD b) {
    return {a.x + b.x, a.y + b.y};
}
PointD Sub(PointD a, PointD b) {
    return {a.x - b.x, a.y - b.y};
}
PointD Mul(PointD a, double s) {
    return {a.x * s, a.y * s};
}
double Dot(PointD a, PointD b) {
    return a.x * b.x + a.y * b.y;
}
double Cross(PointD a, PointD b) {
    return a.x * b.y - a.y * b.x;
}
PointD Normal(PointD d) {
    return {-d.y, d.x};
}
double Dist(PointD a, PointD b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

PointD Unit(PointD a, PointD b) {
    PointD d = Sub(b, a);
    double len = std::sqrt(Dot(d, d));
    return len > 0 ? Mul(d, 1 / len) : PointD{1, 0};
}

class Stroker {
  public:
    Stroker(const StrokeStyle& style, double tolerance, Polyline& out)
        : style_(style), hw_(style.width / 2), tol_(tolerance), out_(out) {
        // The angle step that keeps arcs of radius hw within the tolerance.
        double r = std::max(hw_, 1e-9);
        double c = 1 - std::min(tol_ / r, 1.0);
        arcStep_ = std::max(2 * std::acos(c), kPi / 128);
    }

    void Subpath(std::vector<Vertex>& v, bool closed) {
        // Drop repeated points; they have no direction.
        size_t k = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            if (k > 0 && v[i].p == v[k - 1].p) {
                v[k - 1].corner = v[k - 1].corner || v[i].corner;
                continue;
            }
            v[k++] = v[i];
        }
        v.resize(k);
        if (closed && v.size() > 1 && v.front().p == v.back().p) v.pop_back();
        if (v.empty()) return;
        if (v.size() == 1) {
            Point(v[0].p);
            return;
        }
        if (closed && v.size() >= 3 && !style_.noClose) {
            ClosedOutline(v);
        } else {
            if (closed) v.push_back(v.front());  // noClose: the loop ends with caps
            OpenOutline(v);
        }
    }

  private:
    void Begin() { begin_ = out_.points.size(); }
    void Emit(PointD p) { out_.points.push_back(p); }
    void End() {
        if (out_.points.size() - begin_ < 3) {
            out_.points.resize(begin_);
            return;
        }
        out_.ends.push_back(static_cast<uint32_t>(out_.points.size()));
        out_.closed.push_back(1);
    }

    double SignedArea(size_t from, size_t to) const {
        double a = 0;
        for (size_t i = from; i < to; ++i) {
            const PointD& p = out_.points[i];
            const PointD& q = out_.points[i + 1 < to ? i + 1 : from];
            a += p.x * q.y - q.x * p.y;
        }
        return a / 2;
    }

    void Reverse(size_t from, size_t to) {
        std::reverse(out_.points.begin() + static_cast<std::ptrdiff_t>(from),
                     out_.points.begin() + static_cast<std::ptrdiff_t>(to));
    }

    // Arc around c from direction a to direction b (unit vectors), turning the
    // short way, excluding the start point, including the end.
    void Arc(PointD c, PointD a, PointD b, double sweep) {
        int n = static_cast<int>(std::ceil(std::fabs(sweep) / arcStep_));
        n = std::clamp(n, 1, 512);
        double a0 = std::atan2(a.y, a.x);
        for (int i = 1; i < n; ++i) {
            double t = a0 + sweep * i / n;
            Emit({c.x + hw_ * std::cos(t), c.y + hw_ * std::sin(t)});
        }
        Emit(Add(c, Mul(b, hw_)));
    }

    static double Sweep(PointD a, PointD b) { return std::atan2(Cross(a, b), Dot(a, b)); }

    void Point(PointD p) {
        // A subpath of no length: a round cap draws a dot, a square cap a square.
        CapStyle cap = style_.startCap;
        if (cap == CapStyle::None) return;
        Begin();
        if (cap == CapStyle::Round) {
            int n = std::clamp(static_cast<int>(std::ceil(2 * kPi / arcStep_)), 8, 1024);
            for (int i = 0; i < n; ++i) {
                double t = -2 * kPi * i / n;
                Emit({p.x + hw_ * std::cos(t), p.y + hw_ * std::sin(t)});
            }
        } else {
            Emit({p.x - hw_, p.y - hw_});
            Emit({p.x - hw_, p.y + hw_});
            Emit({p.x + hw_, p.y + hw_});
            Emit({p.x + hw_, p.y - hw_});
        }
        End();
    }

    // One side of the outline at vertex p between incoming direction d0 and
    // outgoing d1; `side` is +1 for the left (normal) side, -1 for the right.
    void Join(PointD p, PointD d0, PointD d1, double side, bool corner, double len0, double len1) {
        PointD n0 = Mul(Normal(d0), side), n1 = Mul(Normal(d1), side);
        double cross = Cross(d0, d1) * side;
        double dot = Dot(d0, d1);
        if (!corner && dot > 0.7) {
            // Inside a curve: one offset point on the bisector keeps the
            // offset smooth without extra points.
            PointD m = Add(n0, n1);
            double len2 = Dot(m, m);
            if (len2 > 1e-12) {
                double s = 2 * hw_ / len2;  // (n0+n1)/(1+n0.n1) scaled by hw
                Emit(Add(p, Mul(m, s)));
                return;
            }
        }
        PointD a = Add(p, Mul(n0, hw_));
        PointD b = Add(p, Mul(n1, hw_));
        if (cross >= 0) {
            // Inner side. Where both segments reach past the point where their
            // offset lines cross, that point is the exact inner corner (no
            // overlap, which would darken anti-aliased edges). Otherwise pass
            // through the pivot, which keeps the overlap inside the outline.
            double cosHalf = std::sqrt(std::max((1 + Dot(n0, n1)) / 2, 0.0));
            if (cross > 0 && cosHalf > 1e-6) {
                double sinHalf = std::sqrt(std::max((1 - Dot(n0, n1)) / 2, 0.0));
                double reach = hw_ * sinHalf / cosHalf;  // along each segment from p
                if (reach < len0 && reach < len1) {
                    PointD m = Add(n0, n1);
                    double ml = std::sqrt(Dot(m, m));
                    Emit(Add(p, Mul(m, hw_ / (cosHalf * ml))));
                    return;
                }
            }
            Emit(a);
            if (cross > 0) Emit(p);
            Emit(b);
            return;
        }
        Emit(a);
        JoinStyle join = corner ? style_.join : JoinStyle::Round;
        if (join == JoinStyle::Round) {
            Arc(p, n0, n1, Sweep(n0, n1));
        } else if (join == JoinStyle::Miter) {
            // cos of half the angle between the normals
            double cosHalf = std::sqrt(std::max((1 + Dot(n0, n1)) / 2, 0.0));
            PointD bis = Add(n0, n1);
            double bl = std::sqrt(Dot(bis, bis));
            double limit = std::max(style_.miterLimit, 1.0);
            if (bl < 1e-12) {
                Emit(b);
                return;
            }
            bis = Mul(bis, 1 / bl);
            if (cosHalf > 0 && 1 / cosHalf <= limit) {
                Emit(Add(p, Mul(bis, hw_ / cosHalf)));
            } else {
                // Cut the miter square to the bisector at the limit distance.
                double reach = limit * hw_;
                // Along each offset line from a (resp. b) towards the tip.
                double da = Dot(Sub(Add(p, Mul(bis, reach)), a), bis);
                double ga = Dot(d0, bis);
                double db = Dot(Sub(Add(p, Mul(bis, reach)), b), bis);
                double gb = Dot(Mul(d1, -1), bis);
                if (ga > 1e-12 && gb > 1e-12 && da > 0 && db > 0) {
                    Emit(Add(a, Mul(d0, da / ga)));
                    Emit(Add(b, Mul(d1, -db / gb)));
                }
            }
            Emit(b);
            return;
        }
        Emit(b);
    }

    void Cap(PointD p, PointD d, CapStyle cap) {
        // From the left side (p + n*hw) to the right side (p - n*hw) around
        // the end in direction d.
        PointD n = Normal(d);
        PointD l = Add(p, Mul(n, hw_));
        PointD r = Sub(p, Mul(n, hw_));
        Emit(l);
        if (cap == CapStyle::Round) {
            Arc(p, n, Mul(n, -1), -kPi);  // n is d turned by +90 degrees
        } else if (cap == CapStyle::Square) {
            Emit(Add(l, Mul(d, hw_)));
            Emit(Add(r, Mul(d, hw_)));
            Emit(r);
        } else {
            Emit(r);
        }
    }

    void OpenOutline(const std::vector<Vertex>& v) {
        size_t n = v.size();
        // Left side forward, then right side backward: the orientation is the
        // same for every open outline (negative area in device coordinates).
        Begin();
        PointD dFirst = Unit(v[0].p, v[1].p);
        PointD dLast = Unit(v[n - 2].p, v[n - 1].p);
        Emit(Add(v[0].p, Mul(Normal(dFirst), hw_)));
        for (size_t i = 1; i + 1 < n; ++i)
            Join(v[i].p, Unit(v[i - 1].p, v[i].p), Unit(v[i].p, v[i + 1].p), 1, v[i].corner,
                 Dist(v[i - 1].p, v[i].p), Dist(v[i].p, v[i + 1].p));
        Cap(v[n - 1].p, dLast, style_.endCap);
        // Right side backward: walking back, the right side is the left one.
        for (size_t i = n - 2; i >= 1; --i)
            Join(v[i].p, Unit(v[i + 1].p, v[i].p), Unit(v[i].p, v[i - 1].p), 1, v[i].corner,
                 Dist(v[i + 1].p, v[i].p), Dist(v[i].p, v[i - 1].p));
        Cap(v[0].p, Mul(dFirst, -1), style_.startCap);
        End();
    }

    void ClosedOutline(const std::vector<Vertex>& v) {
        size_t n = v.size();
        auto dir = [&](size_t i) { return Unit(v[i % n].p, v[(i + 1) % n].p); };  // v[i] -> v[i+1]
        Begin();
        size_t from = out_.points.size();
        auto len = [&](size_t i) { return Dist(v[i % n].p, v[(i + 1) % n].p); };
        for (size_t i = 0; i < n; ++i)
            Join(v[i].p, dir(i + n - 1), dir(i), 1, v[i].corner, len(i + n - 1), len(i));
        size_t mid = out_.points.size();
        End();
        Begin();
        for (size_t k = 0; k < n; ++k) {
            size_t i = (n - k) % n;  // backward
            Join(v[i].p, Mul(dir(i), -1), Mul(dir(i + n - 1), -1), 1, v[i].corner, len(i),
                 len(i + n - 1));
        }
        size_t to = out_.points.size();
        End();
        if (out_.points.size() != to) return;  // a side came out empty
        // The band between the two loops takes the sign of their total area;
        // make it match the open outlines (negative).
        double area = SignedArea(from, mid) + SignedArea(mid, to);
        if (area > 0) {
            Reverse(from, mid);
            Reverse(mid, to);
        }
    }

    const StrokeStyle& style_;
    double hw_;
    double tol_;
    double arcStep_ = 0.1;
    Polyline& out_;
    size_t begin_ = 0;
};

}  // namespace

void StrokePath(const Path& path, const StrokeStyle& style, double tolerance, Polyline& out) {
    if (!(style.width > 0) || !std::isfinite(style.width)) return;
    Stroker stroker(style, tolerance, out);
    std::vector<Vertex> v;
    std::vector<PointD> tmp;
    size_t pi = 0;
    PointD cur{};
    auto flush = [&](bool closed) {
        if (!v.empty()) stroker.Subpath(v, closed);
        v.clear();
    };
    for (Path::Verb verb : path.verbs) {
        switch (verb) {
            case Path::Verb::Move:
                flush(false);
                cur = path.points[pi++];
                v.push_back({cur, true});
                break;
            case Path::Verb::Line:
                if (v.empty()) v.push_back({cur, true});
                cur = path.points[pi++];
                v.push_back({cur, true});
                break;
            case Path::Verb::Quad: {
                if (v.empty()) v.push_back({cur, true});
                PointD c = path.points[pi++];
                PointD p = path.points[pi++];
                tmp.clear();
                FlattenQuad(cur, c, p, tolerance, tmp);
                for (size_t i = 0; i + 1 < tmp.size(); ++i)
                    v.push_back({tmp[i], false});
                v.push_back({p, true});
                cur = p;
                break;
            }
            case Path::Verb::Close:
                flush(true);
                break;
        }
    }
    flush(false);
}

}  // namespace zel::swf::geometry
