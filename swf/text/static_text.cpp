/*
 * Parses static text tags into records, then turns those records into positioned glyph outlines
 * grouped by colour. Reading keeps the flags that say which fields a record carried, because
 * layout needs them to tell a changed value from an inherited one. Layout must take the records in
 * stored order, since font, height, colour and pen position carry from one to the next.
 */
#include "swf/text/static_text.h"

#include "swf/format/records.h"
#include "swf/text/device_fonts.h"
#include "swf/text/font.h"

namespace zel::swf::text {

StaticTextDefinition ReadDefineText(Reader& r, int version) {
    StaticTextDefinition t;
    t.version = version;
    t.id = r.U16();
    t.bounds = ReadRect(r);
    t.matrix = ReadMatrix(r);
    unsigned glyphBits = r.U8();
    unsigned advanceBits = r.U8();
    if (glyphBits > 32 || advanceBits > 32) throw FormatError("glyph fields wider than 32 bits");
    for (;;) {
        uint8_t flags = r.U8();
        // A zero flags byte ends the list, so no stored record has all its flags clear.
        if (flags == 0) break;
        TextRecord rec;
        rec.hasFont = flags & 0x08;
        rec.hasColor = flags & 0x04;
        rec.hasY = flags & 0x02;
        rec.hasX = flags & 0x01;
        if (rec.hasFont) rec.fontId = r.U16();
        if (rec.hasColor) rec.color = version >= 2 ? ReadRgba(r) : ReadRgb(r);
        if (rec.hasX) rec.x = r.S16();
        if (rec.hasY) rec.y = r.S16();
        // Height shares the font's flag but is stored after the offsets, so it cannot be read
        // together with the font id.
        if (rec.hasFont) rec.height = r.U16();
        uint8_t n = r.U8();
        r.Charge(1 + n);
        rec.glyphs.resize(n);
        for (auto& g : rec.glyphs) {
            g.index = r.Ub(glyphBits);
            g.advance = r.Sb(advanceBits);
        }
        // Glyph fields are packed bits: three glyphs of 5 + 6 bits take 33, and the next record
        // starts at bit 40.
        r.Align();
        t.records.push_back(std::move(rec));
    }
    return t;
}

TextDrawing LayOutStaticText(const StaticTextDefinition& def,
                             const std::function<const Font*(uint16_t)>& fontById,
                             DeviceFonts* device) {
    TextDrawing out;
    out.id = NewTextDrawingId();
    out.box = def.bounds;
    const Font* font = nullptr;
    std::shared_ptr<const DeviceTypeface> deviceFace;
    Rgba color{0, 0, 0, 255};
    double x = 0, y = 0, height = 0;
    for (const TextRecord& rec : def.records) {
        if (rec.hasFont) {
            font = fontById ? fontById(rec.fontId) : nullptr;
            height = rec.height;
            // Dropped first, so a font with its own outlines never draws from the previous font's
            // device face.
            deviceFace = nullptr;
            if (font && !font->HasOutlines() && device)
                deviceFace = device->Get(font->Name(), font->IsBold(), font->IsItalic());
        }
        if (rec.hasColor) color = rec.color;
        if (rec.hasX) x = rec.x;
        if (rec.hasY) y = rec.y;
        if (out.runs.empty() || !(out.runs.back().color == color)) out.runs.push_back({color, {}});
        GlyphRun& run = out.runs.back();
        for (const TextGlyphEntry& g : rec.glyphs) {
            std::shared_ptr<const Shape> outline;
            double em = 1024;
            if (font && !deviceFace) {
                outline = font->GlyphOutline(g.index);
                em = font->UnitsPerEm();
            } else if (font && deviceFace && g.index < font->GlyphCount()) {
                char32_t c = font->CharOf(g.index);
                DeviceTypeface::Glyph dg = deviceFace->Find(c);
                if (dg.face) {
                    outline = dg.face->Outline(dg.glyph);
                    em = dg.face->UnitsPerEm();
                }
            }
            if (outline) {
                // Height 240 with an em of 1024 gives 0.234375, so 512 units span 120 twips.
                double s = height / em;
                run.glyphs.push_back({outline.get(), def.matrix * Matrix{s, 0, 0, s, x, y}});
                // The run holds only the pointer; this list keeps the shape alive.
                out.outlines.push_back(std::move(outline));
            }
            // The pen moves even when nothing was drawn, which keeps later glyphs in place.
            x += g.advance;
        }
    }
    std::erase_if(out.runs, [](const GlyphRun& r) { return r.glyphs.empty(); });
    return out;
}

}  // namespace zel::swf::text
