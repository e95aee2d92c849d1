// Basic value types shared by every part of the movie engine.
#pragma once

#include <algorithm>
#include <cstdint>

namespace zel::swf {

// A colour as stored in a movie: straight (not premultiplied) alpha. Shapes of
// the first two versions carry no alpha; their colours arrive here with a = 255.
struct Rgba {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// RECT of the file format, in twips (1/20 of a pixel at scale 1).
struct Rect {
    int32_t xMin = 0;
    int32_t xMax = 0;
    int32_t yMin = 0;
    int32_t yMax = 0;
    int32_t Width() const { return xMax - xMin; }
    int32_t Height() const { return yMax - yMin; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct PointD {
    double x = 0;
    double y = 0;
    friend bool operator==(const PointD&, const PointD&) = default;
};

// MATRIX of the file format: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
// a = ScaleX, b = RotateSkew0, c = RotateSkew1, d = ScaleY; tx, ty in twips
// for object matrices (the renderer's stage-to-surface matrix maps twips to pixels).
struct Matrix {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;

    PointD Apply(double x, double y) const { return {a * x + c * y + tx, b * x + d * y + ty}; }
    PointD Apply(PointD p) const { return Apply(p.x, p.y); }

    // (*this * rhs) applies rhs first, then *this: parent * child.
    Matrix operator*(const Matrix& m) const {
        return {a * m.a + c * m.b, b * m.a + d * m.b,        a * m.c + c * m.d,
                b * m.c + d * m.d, a * m.tx + c * m.ty + tx, b * m.tx + d * m.ty + ty};
    }

    double Determinant() const { return a * d - b * c; }

    // The inverse; a singular matrix yields the zero matrix, which maps every
    // point to the origin rather than producing infinities.
    Matrix Inverse() const {
        double det = Determinant();
        if (det == 0) return {0, 0, 0, 0, 0, 0};
        double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
    }

    static Matrix Translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Matrix Scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    friend bool operator==(const Matrix&, const Matrix&) = default;
};

// CXFORM / CXFORMWITHALPHA: channel' = clamp(channel * mul + add, 0, 255).
// mul is the file's 8.8 fixed-point multiplier divided by 256 (1 = unchanged);
// add is in colour units (-255..255 in files, larger after composition).
struct ColorTransform {
    double rMul = 1, gMul = 1, bMul = 1, aMul = 1;
    double rAdd = 0, gAdd = 0, bAdd = 0, aAdd = 0;

    bool IsIdentity() const {
        return rMul == 1 && gMul == 1 && bMul == 1 && aMul == 1 && rAdd == 0 && gAdd == 0 &&
               bAdd == 0 && aAdd == 0;
    }

    // (*this * inner): apply inner first, then *this (parent * child).
    ColorTransform operator*(const ColorTransform& in) const {
        return {rMul * in.rMul,        gMul * in.gMul,        bMul * in.bMul,
                aMul * in.aMul,        in.rAdd * rMul + rAdd, in.gAdd * gMul + gAdd,
                in.bAdd * bMul + bAdd, in.aAdd * aMul + aAdd};
    }

    Rgba Apply(Rgba c) const {
        auto ch = [](uint8_t v, double mul, double add) {
            double r = v * mul + add;
            return static_cast<uint8_t>(std::clamp(r, 0.0, 255.0));
        };
        return {ch(c.r, rMul, rAdd), ch(c.g, gMul, gAdd), ch(c.b, bMul, bAdd), ch(c.a, aMul, aAdd)};
    }
    friend bool operator==(const ColorTransform&, const ColorTransform&) = default;
};

}  // namespace zel::swf
