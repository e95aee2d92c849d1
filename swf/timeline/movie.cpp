/*
 * Turns the bytes of an SWF file into a Movie and answers lookups in it by id, label or linkage
 * name. Both Load forms end in Parse, which sets up the header and the bitmap and text libraries,
 * then walks the tags once in ParseTimeline. Tags that draw, run or sound collect in the frame
 * being built until a ShowFrame closes it, while definitions go through Define into the
 * dictionary; a sprite's tags take the same walk into a timeline of their own. One decode budget
 * is charged along the way. Sound tags swallow their own read errors; an error that reaches the
 * tag loop ends the load.
 */
#include "swf/timeline/movie.h"

#include <algorithm>
#include <cctype>

#include "swf/format/error.h"
#include "swf/format/limits.h"
#include "swf/format/reader.h"
#include "swf/format/tags.h"
#include "swf/text/device_fonts.h"

namespace zel::swf {
namespace {

// The sizes are compared first because std::equal takes no end for b and would read past a shorter
// one. The casts keep bytes above 127 from reaching tolower as negative values, which is
// undefined.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Sorts the definition tags that ParseTimeline has no case of its own for; nullopt makes its
// default case skip the tag.
std::optional<CharacterKind> PendingKind(TagCode code) {
    switch (code) {
        case TagCode::DefineBits:
        case TagCode::DefineBitsJpeg2:
        case TagCode::DefineBitsJpeg3:
        case TagCode::DefineBitsJpeg4:
        case TagCode::DefineBitsLossless:
        case TagCode::DefineBitsLossless2:
            return CharacterKind::Bitmap;
        case TagCode::DefineButton:
        case TagCode::DefineButton2:
            return CharacterKind::Button;
        case TagCode::DefineSound:
            return CharacterKind::Sound;
        case TagCode::DefineVideoStream:
            return CharacterKind::Video;
        case TagCode::DefineBinaryData:
            return CharacterKind::BinaryData;
        default:
            return std::nullopt;
    }
}

}  // namespace

// Starts from blank one-frame timelines, so it can run again after the records change, as
// DefineButtonCxform does, without leaving old ops behind.
void ButtonDef::BuildStates() {
    for (auto& st : states) {
        st = TimelineDef{};
        st.frames.resize(1);
    }
    for (const ButtonRecord& rec : definition.records) {
        // The order must match the values of ButtonState, which index `states`. A record with up
        // and over set, and the other two clear, is placed in states[0] and states[1] only.
        const bool in[4] = {rec.up, rec.over, rec.down, rec.hitTest};
        for (size_t k = 0; k < 4; ++k) {
            if (!in[k]) continue;
            FrameOp op;
            op.kind = FrameOp::Kind::Place;
            op.depth = rec.depth;
            PlaceObject& p = op.place;
            // Filters and blend modes exist only from PlaceObject3 on, so the op has to pass for
            // one.
            p.version = 3;
            p.depth = rec.depth;
            p.characterId = rec.characterId;
            p.matrix = rec.matrix;
            if (!rec.colorTransform.IsIdentity()) p.colorTransform = rec.colorTransform;
            p.filters = rec.filters;
            p.blendMode = rec.blendMode;
            states[k].frames[0].ops.push_back(std::move(op));
        }
    }
}

// Two passes, so that an exact match further down beats a looser one above it. With "Start" on
// frame 0 and "start" on frame 5, "start" gives 5 and "START" gives 0. Of equal labels the first
// in the file wins.
std::optional<int32_t> TimelineDef::FindLabel(std::string_view name) const {
    for (const auto& [label, frame] : labels) {
        if (label == name) return frame;
    }
    for (const auto& [label, frame] : labels) {
        if (EqualsIgnoreCase(label, name)) return frame;
    }
    return std::nullopt;
}

// Never returns zero, a negative rate or NaN, since each of them fails the test. It reads header_,
// which must be set before any sound stream head is parsed.
double Movie::FrameRate() const {
    double r = header_.FrameRate();
    return r > 0 ? r : 12.0;
}

// The pointer leads into the dictionary and lives as long as the movie, which gains no entries
// after the load.
const Character* Movie::Find(uint16_t id) const {
    auto it = dictionary_.find(id);
    return it == dictionary_.end() ? nullptr : &it->second;
}

// Id 0 doubles as "no match", and ExportedId goes on to the class names when it gets it. An exact
// match anywhere in the list beats a match that differs in case.
uint16_t Movie::FindExport(std::string_view name) const {
    // A name exported again names the later character.
    for (auto it = exports_.rbegin(); it != exports_.rend(); ++it) {
        if (it->first == name) return it->second;
    }
    for (auto it = exports_.rbegin(); it != exports_.rend(); ++it) {
        if (EqualsIgnoreCase(it->first, name)) return it->second;
    }
    return 0;
}

// Searches from the front, so a character exported under several names gives the first of them,
// while FindExport searches from the back.
std::string Movie::ExportName(uint16_t id) const {
    for (const auto& [n, i] : exports_) {
        if (i == id) return n;
    }
    return {};
}

// A refused character is simply dropped. The result matters to callers that store data elsewhere
// under the same id, as the bitmap case does.
bool Movie::Define(uint16_t id, Character c) {
    // The first definition of an id wins, as in the original runtime.
    return dictionary_.try_emplace(id, std::move(c)).second;
}

std::shared_ptr<const Movie> Movie::Load(std::span<const uint8_t> file, size_t decodedLimit) {
    return Parse(ReadSwfFile(file), decodedLimit);
}

std::shared_ptr<const Movie> Movie::Load(std::vector<uint8_t>&& file, size_t decodedLimit) {
    SwfFile f = ReadSwfFile(file);
    // Swapping with an empty temporary frees the buffer at once; clear() would keep its capacity
    // until the caller's vector is destroyed.
    std::vector<uint8_t>().swap(file);
    return Parse(std::move(f), decodedLimit);
}

// The header and both libraries must be in place before ParseTimeline runs: it reads the version
// and frame rate, and hands text and bitmap tags straight to the libraries.
std::shared_ptr<const Movie> Movie::Parse(SwfFile f, size_t decodedLimit) {
    auto m = std::shared_ptr<Movie>(new Movie());
    m->header_ = f.header;
    // Decoded bitmaps are kept to what the decoded data may take, so that
    // one movie stays within the room its host gives it.
    m->bitmaps_ = std::make_shared<images::BitmapLibrary>(
        std::min(images::limits::kCacheBytes, decodedLimit));
    m->text_ = std::make_unique<text::TextLibrary>(f.header.version, &text::DeviceFonts::Shared());
    // One budget serves the whole load. It is passed by reference to every reader, sprite and
    // sound tag, so many small definitions count together against the limit.
    DecodeBudget budget{decodedLimit, decodedLimit};
    m->ParseTimeline(f.Tags(), 8 + f.tagsOffset, m->root_, true, budget, f.truncated);
    return m;
}

// `tl.frames` holds only closed frames, so its size is also the zero-based index of the frame in
// `cur`; labels and stream blocks rely on that. Sprites are parsed only when isRoot is set, which
// keeps the recursion one level deep.
void Movie::ParseTimeline(std::span<const uint8_t> tags, size_t baseOffset, TimelineDef& tl,
                          bool isRoot, DecodeBudget& budget, const std::string& truncated) {
    TagReader tr(tags, baseOffset);
    std::shared_ptr<audio::StreamData> stream;
    FrameDef cur;
    Tag tag;
    while (tr.Next(tag)) {
        const auto code = static_cast<TagCode>(tag.code);
        try {
            // Each tag gets a reader of its own over its body, so a tag that is read only in part
            // does not shift the start of the next.
            Reader r(tag.body, &budget);
            switch (code) {
                case TagCode::ShowFrame:
                    if (tl.frames.size() >= limits::kMaxFrames)
                        throw FormatError("more than 65535 frames");
                    // An empty frame takes a tag of two bytes in the file but a whole FrameDef in
                    // memory, hence the charge for each one.
                    budget.Take(sizeof(FrameDef));
                    tl.frames.push_back(std::move(cur));
                    // A moved-from FrameDef has unspecified contents, so the next frame starts
                    // from a fresh one.
                    cur = FrameDef{};
                    break;
                case TagCode::PlaceObject:
                case TagCode::PlaceObject2:
                case TagCode::PlaceObject3: {
                    int v = code == TagCode::PlaceObject    ? 1
                            : code == TagCode::PlaceObject2 ? 2
                                                            : 3;
                    FrameOp op;
                    op.kind = FrameOp::Kind::Place;
                    op.place = ReadPlaceObject(r, v, header_.version);
                    // Copied out so that Place and Remove ops carry their depth in the same field.
                    op.depth = op.place.depth;
                    // Charged before the move below, which would take the strings whose sizes are
                    // counted here.
                    budget.Take(sizeof(FrameOp) + (op.place.name ? op.place.name->size() : 0) +
                                (op.place.className ? op.place.className->size() : 0));
                    cur.ops.push_back(std::move(op));
                    break;
                }
                case TagCode::RemoveObject:
                case TagCode::RemoveObject2: {
                    RemoveObject ro = ReadRemoveObject(r, code == TagCode::RemoveObject ? 1 : 2);
                    FrameOp op;
                    op.kind = FrameOp::Kind::Remove;
                    // The first version of the tag also names a character, but only the depth is
                    // kept: it alone tells which object goes.
                    op.depth = ro.depth;
                    budget.Take(sizeof(FrameOp));
                    cur.ops.push_back(std::move(op));
                    break;
                }
                case TagCode::DoAction: {
                    auto bytes = r.Rest();
                    budget.Take(sizeof(std::vector<uint8_t>) + bytes.size());
                    cur.actions.emplace_back(bytes.begin(), bytes.end());
                    // Stays in step with `actions`, one entry for each block. Two places, a
                    // DoAction, a remove and another DoAction give {2, 3}.
                    cur.actionAt.push_back(static_cast<uint32_t>(cur.ops.size()));
                    break;
                }
                case TagCode::DoInitAction: {
                    if (!isRoot) break;  // only the main timeline has them
                    InitActions ia;
                    ia.spriteId = r.U16();
                    auto bytes = r.Rest();
                    // Charged far below its size: a block of 640 bytes costs 11 and an empty one
                    // costs 1.
                    budget.Take(1 + bytes.size() / 64);
                    ia.actions.assign(bytes.begin(), bytes.end());
                    cur.initActions.push_back(std::move(ia));
                    break;
                }
                case TagCode::ImportAssets:
                case TagCode::ImportAssets2: {
                    if (!isRoot) break;
                    ImportDef im;
                    im.url = r.String();
                    // The second version has two more bytes between the URL and the count; without
                    // skipping them the count would be read from the wrong place.
                    if (code == TagCode::ImportAssets2) {
                        r.U8();
                        r.U8();
                    }
                    uint16_t n = r.U16();
                    budget.Take(sizeof(ImportDef) + im.url.size());
                    for (uint16_t i = 0; i < n; ++i) {
                        uint16_t id = r.U16();
                        std::string name = r.String();
                        budget.Take(sizeof(std::pair<uint16_t, std::string>) + name.size());
                        im.assets.emplace_back(id, std::move(name));
                    }
                    // Kept with the frame the tag stands in, not in a list for the whole movie.
                    cur.imports.push_back(std::move(im));
                    break;
                }
                case TagCode::ExportAssets: {
                    if (!isRoot) break;
                    uint16_t n = r.U16();
                    for (uint16_t i = 0; i < n; ++i) {
                        uint16_t id = r.U16();
                        std::string name = r.String();
                        budget.Take(1);
                        // Appended in file order with duplicates kept, since FindExport lets the
                        // last one win and ExportName the first.
                        exports_.emplace_back(std::move(name), id);
                    }
                    break;
                }
                case TagCode::ScriptLimits:
                    if (isRoot) {
                        // A later tag overrides an earlier one, unlike the background colour
                        // below.
                        maxRecursion_ = r.U16();
                        scriptTimeout_ = r.U16();
                    }
                    break;
                case TagCode::FrameLabel: {
                    FrameLabel l = ReadFrameLabel(r);
                    budget.Take(sizeof(l) + l.name.size());
                    // The label belongs to the frame still being collected. After two ShowFrame
                    // tags the size is 2, which is the third frame.
                    tl.labels.emplace_back(std::move(l.name),
                                           static_cast<int32_t>(tl.frames.size()));
                    break;
                }
                case TagCode::SetBackgroundColor:
                    // The flag is needed because white is both the default and a colour the tag
                    // can set, so the value alone cannot tell whether one was read.
                    if (isRoot && !hasBackground_) {
                        background_ = ReadRgb(r);
                        hasBackground_ = true;
                    }
                    break;
                case TagCode::DefineShape:
                case TagCode::DefineShape2:
                case TagCode::DefineShape3:
                case TagCode::DefineShape4: {
                    if (!isRoot) break;  // definitions inside sprites are ignored
                    int v = code == TagCode::DefineShape    ? 1
                            : code == TagCode::DefineShape2 ? 2
                            : code == TagCode::DefineShape3 ? 3
                                                            : 4;
                    auto s = std::make_shared<Shape>(ReadDefineShape(r, v));
                    Character c;
                    c.kind = CharacterKind::Shape;
                    // The id has to be taken out before the pointer is moved into the character;
                    // the other definitions below do the same.
                    uint16_t id = s->id;
                    c.shape = std::move(s);
                    Define(id, std::move(c));
                    break;
                }
                case TagCode::DefineMorphShape:
                case TagCode::DefineMorphShape2: {
                    if (!isRoot) break;
                    auto ms = std::make_shared<MorphShape>(
                        ReadDefineMorphShape(r, code == TagCode::DefineMorphShape ? 1 : 2));
                    Character c;
                    c.kind = CharacterKind::Morph;
                    uint16_t id = ms->id;
                    c.morph = std::move(ms);
                    Define(id, std::move(c));
                    break;
                }
                case TagCode::DefineSprite: {
                    if (!isRoot) break;
                    auto sp = std::make_shared<SpriteDef>();
                    sp->id = r.U16();
                    r.U16();  // the frame count: the ShowFrame tags say it
                    // Where the nested tags begin, so that errors inside the sprite report offsets
                    // on the same scale as the main timeline. For a tag at offset 100 with a
                    // header of 6 bytes and 4 bytes read here, the nested tags start at 110.
                    size_t at = r.Pos();
                    sp->timeline.bytes = static_cast<uint32_t>(r.Remaining());
                    ParseTimeline(r.Rest(), tag.offset + tag.headerLength + at, sp->timeline, false,
                                  budget);
                    Character c;
                    c.kind = CharacterKind::Sprite;
                    uint16_t id = sp->id;
                    c.sprite = std::move(sp);
                    Define(id, std::move(c));
                    break;
                }
                case TagCode::DefineSound:
                case TagCode::StartSound:
                case TagCode::StartSound2:
                case TagCode::SoundStreamHead:
                case TagCode::SoundStreamHead2:
                case TagCode::SoundStreamBlock:
                case TagCode::DefineButtonSound:
                    ParseSoundTag(tag, tl, cur, isRoot, budget, stream);
                    break;
                case TagCode::SymbolClass: {
                    // Class names, for StartSound2.
                    if (!isRoot) break;
                    try {
                        const unsigned n = r.U16();
                        for (unsigned i = 0; i < n; ++i) {
                            const uint16_t id = r.U16();
                            budget.Take(1);
                            // Kept in file order. ExportedId searches from the front, so of two
                            // equal class names the first counts.
                            classes_.emplace_back(r.String(), id);
                        }
                    } catch (const FormatError&) {
                        // The names read so far stay; a cut-off table fails nothing.
                    }
                    break;
                }
                case TagCode::DefineButton:
                case TagCode::DefineButton2: {
                    if (!isRoot) break;
                    auto b = std::make_shared<ButtonDef>();
                    b->definition = ReadDefineButton(r, code == TagCode::DefineButton ? 1 : 2);
                    budget.Take(1 + b->definition.records.size());
                    // Needs the definition already read, as the states are made from its records
                    // alone.
                    b->BuildStates();
                    Character c;
                    c.kind = CharacterKind::Button;
                    uint16_t id = b->definition.id;
                    c.button = std::move(b);
                    Define(id, std::move(c));
                    break;
                }
                case TagCode::DefineButtonCxform: {
                    // The colour of every record of a DefineButton.
                    ButtonCxform cx = ReadDefineButtonCxform(r);
                    auto it = dictionary_.find(cx.id);
                    // The button must come before this tag in the file. DefineButton2 records
                    // carry colour transforms of their own and are left alone.
                    if (!isRoot || it == dictionary_.end() || !it->second.button ||
                        it->second.button->definition.version != 1)
                        break;
                    // The character holds a pointer to a const button, so a changed copy takes its
                    // place instead of an edit.
                    auto b = std::make_shared<ButtonDef>(*it->second.button);
                    for (ButtonRecord& rec : b->definition.records)
                        rec.colorTransform = cx.colorTransform;
                    // The place ops hold copies of the colour transforms, so changing the records
                    // alone would not reach what the states show.
                    b->BuildStates();
                    it->second.button = std::move(b);
                    break;
                }
                case TagCode::DefineScalingGrid: {
                    ScalingGrid g = ReadDefineScalingGrid(r);
                    auto it = dictionary_.find(g.id);
                    // The sprite or button must be defined already. A grid without a positive
                    // width and height is ignored; a later valid one replaces the earlier.
                    if (isRoot && it != dictionary_.end() &&
                        (it->second.kind == CharacterKind::Sprite ||
                         it->second.kind == CharacterKind::Button) &&
                        g.splitter.Width() > 0 && g.splitter.Height() > 0)
                        it->second.scalingGrid = g.splitter;
                    break;
                }
                case TagCode::JpegTables:
                    // The first tables with any content win. An empty tag leaves jpegTables_
                    // empty, so the next one still counts.
                    if (isRoot && jpegTables_.empty()) {
                        jpegTables_.assign(tag.body.begin(), tag.body.end());
                        bitmaps_->SetJpegTables(tag.body);
                    }
                    break;
                default:
                    if (text::TextLibrary::IsTextTag(tag.code)) {
                        if (!isRoot) break;
                        // Decoded text takes some four times its bytes.
                        budget.Take(sizeof(Character) + 4 * tag.body.size());
                        if (auto d = text_->Read(tag.code, r)) {
                            Character c;
                            // Decided before the moves below, which leave the tested pointers
                            // null.
                            c.kind = d->font         ? CharacterKind::Font
                                     : d->staticText ? CharacterKind::Text
                                                     : CharacterKind::EditText;
                            c.font = std::move(d->font);
                            c.staticText = std::move(d->staticText);
                            c.editText = std::move(d->editText);
                            auto it = dictionary_.find(d->id);
                            // A replacing definition passes by the rule that the first one wins,
                            // but only to swap a font already in the dictionary for another. With
                            // no font under that id it is dropped.
                            if (!d->replaces)
                                Define(d->id, std::move(c));
                            else if (it != dictionary_.end() &&
                                     it->second.kind == CharacterKind::Font)
                                it->second = std::move(c);
                        }
                    } else if (auto kind = PendingKind(code);
                               kind == CharacterKind::Bitmap && isRoot) {
                        uint16_t id = r.U16();
                        budget.Take(sizeof(Character) + r.Remaining());  // the library keeps a copy
                        Character c;
                        c.kind = CharacterKind::Bitmap;
                        // The library is given the data only when the id was free, so the
                        // dictionary and the library agree on which definition an id means.
                        if (Define(id, std::move(c))) bitmaps_->Define(id, tag.code, r.Rest());
                    } else if (kind && isRoot) {
                        uint16_t id = r.U16();
                        auto p = std::make_shared<PendingDefinition>();
                        p->tagCode = tag.code;
                        // Keeps the whole body, the two id bytes included, so whoever decodes it
                        // starts at the id and not after it.
                        p->body.assign(tag.body.begin(), tag.body.end());
                        budget.Take(sizeof(PendingDefinition) + tag.body.size());
                        Character c;
                        c.kind = *kind;
                        c.pending = std::move(p);
                        Define(id, std::move(c));
                    }
                    // Anything else (sound streams, scripts, metadata, unknown
                    // tags) is skipped.
                    break;
            }
        } catch (const FormatError& e) {
            // Errors inside a sprite pass through here twice: the message names the DefineSprite
            // first, then the tag within it, each with its offset.
            throw FormatError(TagName(tag.code) + " at offset " + std::to_string(tag.offset) +
                              ": " + e.what());
        }
    }
    // A last frame without its ShowFrame is kept only when it is the only one
    // (a sprite's also when it holds something).
    bool partial = !cur.ops.empty() || !cur.actions.empty();
    // Keeps the promise of at least one frame, even for a timeline without tags. Two ShowFrames
    // and then a place leave 2 frames on the main timeline but 3 in a sprite.
    if (tl.frames.empty() || (!isRoot && partial)) tl.frames.push_back(std::move(cur));
    if (!isRoot) tl.complete = tr.SawEnd() && !partial;
    if (stream) {
        // Must follow the step above, which settles the frame count. With 2 frames kept, a block
        // read after the second ShowFrame has frame 2 and goes.
        std::erase_if(stream->blocks, [&](const audio::StreamData::Block& b) {
            return b.frame >= tl.FrameCount();
        });
        // A stream left without blocks is not stored, so a null pointer is the one sign of no
        // stream sound that players need to test.
        if (!stream->blocks.empty()) tl.stream = std::move(stream);
    }
    // A cut-off tag ends the timeline; what comes before it plays, unless the
    // movie then holds nothing to show or run.
    const std::string& damage = tr.Damage().empty() ? truncated : tr.Damage();
    // Only the main timeline can fail here. Damage found by the tag reader is reported ahead of a
    // body shorter than its header says.
    if (isRoot && !damage.empty() && !tl.stream &&
        std::all_of(tl.frames.begin(), tl.frames.end(), [](const FrameDef& f) {
            return f.ops.empty() && f.actions.empty() && f.sounds.empty();
        }))
        throw FormatError(damage);
}

// Event sounds go into `cur`, while `stream` belongs to the caller's walk over the tags and
// reaches the timeline only at its end.
void Movie::ParseSoundTag(const Tag& tag, TimelineDef& tl, FrameDef& cur, bool isRoot,
                          DecodeBudget& budget, std::shared_ptr<audio::StreamData>& stream) {
    const auto code = static_cast<TagCode>(tag.code);
    try {
        Reader r(tag.body, &budget);
        switch (code) {
            case TagCode::DefineSound: {
                if (!isRoot) return;
                // Read in full before Define is called: a sound that throws takes no id, and a
                // later definition can still use it.
                auto d = std::make_shared<audio::SoundDef>(audio::ReadDefineSound(r));
                Character c;
                c.kind = CharacterKind::Sound;
                const uint16_t id = d->id;
                c.sound = std::move(d);
                Define(id, std::move(c));
                return;
            }
            case TagCode::StartSound:
            case TagCode::StartSound2:
                budget.Take(1);
                cur.sounds.push_back(audio::ReadStartSound(r, code == TagCode::StartSound ? 1 : 2));
                return;
            case TagCode::SoundStreamHead:
            case TagCode::SoundStreamHead2:
                // The first head of a timeline is its stream.
                if (!stream) {
                    stream = std::make_shared<audio::StreamData>();
                    stream->head = audio::ReadSoundStreamHead(r);
                    // Streams inside sprites get the movie's rate too, with its fallback of 12.
                    stream->frameRate = FrameRate();
                }
                return;
            case TagCode::SoundStreamBlock: {
                const auto frame = static_cast<int32_t>(tl.frames.size());
                // Blocks before any head are dropped, and a frame keeps only its first block.
                if (!stream || (!stream->blocks.empty() && stream->blocks.back().frame == frame))
                    return;
                budget.Take(1 + tag.body.size() / 64);
                // The offset is the size before the bytes are appended, so the order of these two
                // lines matters. Blocks of 400 and 300 bytes in frames 0 and 2 become {0, 0, 400}
                // and {2, 400, 300}.
                stream->blocks.push_back({frame, stream->bytes.size(), tag.body.size()});
                stream->bytes.insert(stream->bytes.end(), tag.body.begin(), tag.body.end());
                return;
            }
            case TagCode::DefineButtonSound: {
                if (!isRoot) return;
                auto b = audio::ReadDefineButtonSound(r);
                // The first tag for a button wins, as with characters.
                buttonSounds_.try_emplace(b.buttonId, std::move(b));
                return;
            }
            default:
                return;
        }
    } catch (const FormatError&) {
        // A sound that cannot be read stays silent; the movie plays on.
    }
}

// Exports come first in both of their passes, so an export that matches only by ignoring case
// still beats an exact class name.
std::optional<uint16_t> Movie::ExportedId(std::string_view name) const {
    if (uint16_t id = FindExport(name)) return id;
    for (const auto& [n, id] : classes_) {
        if (n == name) return id;
    }
    for (const auto& [n, id] : classes_) {
        if (EqualsIgnoreCase(n, name)) return id;
    }
    return std::nullopt;
}

const audio::ButtonSounds* Movie::ButtonSounds(uint16_t buttonId) const {
    auto it = buttonSounds_.find(buttonId);
    return it == buttonSounds_.end() ? nullptr : &it->second;
}

}  // namespace zel::swf
