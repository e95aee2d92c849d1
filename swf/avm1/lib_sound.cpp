// Sound: a script's handle on the sounds of a clip (or of the whole movie):
// their volume, pan and transform, the sound it attached or loaded, and
// start and stop. The handle names its clip by path, found again at each
// call, as the runtime's does. Until the engine mixes sounds, a started
// sound plays silently: its events (onLoad, onID3, onSoundComplete) come at
// the times the runtime gives them.
#include <algorithm>
#include <cmath>

#include "swf/avm1/internal.h"

namespace zel::swf::avm1 {
namespace {

class SoundObject final : public Object {
  public:
    bool global = true;
    // The clip, as a path from `base` (a clip's full path when given one).
    std::string path;
    Value base;
    double duration = std::nan("");  // ms, once a sound is attached or loaded
    bool loaded = false;
    uint32_t bytes = 0;
    bool playing = false;
    int32_t completion = 0;  // the timer of onSoundComplete
    std::string linkage;     // the sound attached by its export name
    uint64_t voice = 0;      // the mixer's, while it plays
    Value id3;
    bool id3Loaded = false;  // from a file's tags: scripts cannot replace it
    // start() before its load ended: it starts when the load does.
    bool pendingStart = false;
    double pendingOffset = 0, pendingLoops = 1;
    void Trace(Tracer& t) override {
        Object::Trace(t);
        TraceValue(t, base);
        TraceValue(t, id3);
    }
    void Clear() override {
        Object::Clear();
        base = Value();
        id3 = Value();
    }
};

SoundObject* SelfSound(CallArgs& c) {
    return dynamic_cast<SoundObject*>(c.thisValue.ToObjectOrNull());
}

// The transform the handle's clip (or the movie) keeps; nullptr when the
// clip is not there.
// The clip the handle names now (nullptr for the movie's own, or when the
// clip is not there: `found` tells them apart).
ActionTarget* OwnerOf(Machine& m, SoundObject* s, bool& found) {
    found = false;
    if (!s) return nullptr;
    if (s->global) {
        found = true;
        return nullptr;
    }
    // A path is found from the clip whose code calls, as the runtime finds it
    // at each call (a clip by reference has its full path).
    ActionTarget* from = m.CurrentTarget();
    if (!from) from = m.ToClip(s->base);
    if (!from && m.Stage()) from = m.Stage()->LevelRoot(0);
    ActionTarget* t = from ? m.ResolvePath(from, s->path) : nullptr;
    found = t != nullptr;
    return t;
}

SoundState* StateOf(CallArgs& c, SoundObject* s) {
    Machine& m = c.m;
    bool found;
    ActionTarget* t = OwnerOf(m, s, found);
    if (!found) return nullptr;
    if (!t) return &m.GlobalSound();
    ClipObject* o = m.BindingObject(t);
    return o ? &o->Sound() : nullptr;
}

// The mixer hears of a transform a script changed.
void Tell(CallArgs& c, SoundObject* s, const SoundState& st) {
    bool found;
    ActionTarget* owner = OwnerOf(c.m, s, found);
    if (found && c.m.Stage())
        c.m.Stage()->SetSoundTransform(owner, st.volume, st.ll, st.lr, st.rr, st.rl);
}

Value SoundCtor(CallArgs& c) {
    Machine& m = c.m;
    Ref<SoundObject> s = m.GetHeap().New<SoundObject>();
    Object* proto = m.Prototype("Sound");
    s->SetProto(proto ? Value(proto) : Value(m.ObjectPrototype()));
    const Value& target = c.Arg(0);
    if (!target.IsUndefined()) {
        s->global = false;
        if (ActionTarget* t = target.IsObject() ? m.ToClip(target) : nullptr) {
            // A clip by reference: its full path now.
            s->path = m.DotPath(t);
            s->base = m.ClipValue(t->LevelRoot());
        } else {
            // Anything else by its text, from the clip whose code runs.
            s->path = m.ToString(target).String();
            if (ActionTarget* cur = m.CurrentTarget()) s->base = m.ClipValue(cur);
        }
    }
    return Value(s);
}

Value GetVolume(CallArgs& c) {
    SoundState* st = StateOf(c, SelfSound(c));
    return st ? Value(st->volume) : Value();
}

Value SetVolume(CallArgs& c) {
    SoundState* st = StateOf(c, SelfSound(c));
    if (st && c.Count() > 0) {
        double v = c.m.ToNumber(c.Arg(0));
        st->volume = std::isfinite(v) ? Machine::ToInt32(v) : 0;
        Tell(c, SelfSound(c), *st);
    }
    return Value();
}

Value GetPan(CallArgs& c) {
    SoundState* st = StateOf(c, SelfSound(c));
    if (!st) return Value();
    // Full left is 100: the left side's loss, else the right side's.
    return Value(st->ll == 100 ? st->rr - 100 : 100 - st->ll);
}

Value SetPan(CallArgs& c) {
    SoundState* st = StateOf(c, SelfSound(c));
    if (!st || c.Count() == 0) return Value();
    double v = c.m.ToNumber(c.Arg(0));
    double pan = std::isfinite(v) ? Machine::ToInt32(v) : 0;
    st->ll = pan > 0 ? 100 - pan : 100;
    st->rr = pan < 0 ? 100 + pan : 100;
    st->lr = st->rl = 0;
    Tell(c, SelfSound(c), *st);
    return Value();
}

Value GetTransform(CallArgs& c) {
    SoundState* st = StateOf(c, SelfSound(c));
    if (!st) return Value();
    Ref<Object> o = c.m.NewObject();
    Value v(o);
    c.m.Set(v, c.m.Intern("ll"), Value(st->ll));
    c.m.Set(v, c.m.Intern("lr"), Value(st->lr));
    c.m.Set(v, c.m.Intern("rr"), Value(st->rr));
    c.m.Set(v, c.m.Intern("rl"), Value(st->rl));
    return v;
}

Value SetTransform(CallArgs& c) {
    SoundState* st = StateOf(c, SelfSound(c));
    const Value& t = c.Arg(0);
    if (!st || !t.IsObject()) return Value();
    auto field = [&](const char* name, double& out) {
        Value v = c.m.Get(t, c.m.Intern(name));
        if (v.IsUndefined()) return;
        double d = c.m.ToNumber(v);
        out = std::isfinite(d) ? Machine::ToInt32(d) : 0;
    };
    field("ll", st->ll);
    field("lr", st->lr);
    field("rr", st->rr);
    field("rl", st->rl);
    Tell(c, SelfSound(c), *st);
    return Value();
}

Value GetDuration(CallArgs& c) {
    SoundObject* s = SelfSound(c);
    if (!s || std::isnan(s->duration) || !StateOf(c, s)) return Value();
    return Value(std::round(s->duration));
}

Value GetPosition(CallArgs& c) {
    SoundObject* s = SelfSound(c);
    if (!s || std::isnan(s->duration) || !StateOf(c, s)) return Value();
    double ms = s->voice && c.m.Stage() ? c.m.Stage()->SoundPosition(s->voice) : -1;
    // Nothing heard yet (or heard silently): 0.
    return Value(ms > 0 ? std::round(ms) : 0.0);
}

Value AttachSound(CallArgs& c) {
    SoundObject* s = SelfSound(c);
    // Only while the handle's clip is there.
    if (!s || c.Count() == 0 || !c.m.Stage() || !StateOf(c, s)) return Value();
    ActionTarget* from = c.m.CurrentTarget();
    if (!from) from = c.m.Stage()->LevelRoot(0);
    std::string name = c.m.ToString(c.Arg(0)).String();
    double ms = from ? c.m.Stage()->SoundDuration(*from, name) : -1;
    if (ms >= 0) {
        s->duration = ms;
        s->linkage = std::move(name);
    }
    return Value();
}

Value SoundComplete(CallArgs& c) {
    SoundObject* s = SelfSound(c);
    if (!s) return Value();
    s->playing = false;
    s->completion = 0;
    c.m.CallMethod(c.thisValue, c.m.Intern("onSoundComplete"), {});
    return Value();
}

void StartAt(Machine& m, SoundObject* s, const Value& self, double offset, double loops) {
    if (s->completion) m.RemoveTimer(s->completion);
    s->playing = true;
    s->pendingStart = false;
    // An attached sound plays through the mixer; a loaded one silently.
    if (!s->linkage.empty() && m.Stage()) {
        bool found;
        ActionTarget* owner = OwnerOf(m, s, found);
        s->voice = m.Stage()->StartSound(s->linkage, owner, offset,
                                         static_cast<int>(std::min(loops, 65535.0)));
    }
    // It ends after what is left of it, each loop from the offset.
    double length = std::max(0.0, s->duration - offset) * std::min(loops, 1e6);
    s->completion = m.AddTimer(Value(m.NewNative(SoundComplete)), self, Str(), {},
                               std::max(1.0, length), false);
}

Value Start(CallArgs& c) {
    SoundObject* s = SelfSound(c);
    if (!s) return Value();
    double offset = std::max(0.0, c.m.ToNumber(c.Arg(0)) * 1000);
    if (!std::isfinite(offset)) offset = 0;
    double loops = c.Count() > 1 ? c.m.ToNumber(c.Arg(1)) : 1;
    if (!std::isfinite(loops) || loops < 1) loops = 1;
    if (std::isnan(s->duration)) {
        s->pendingStart = true;
        s->pendingOffset = offset;
        s->pendingLoops = loops;
        return Value();
    }
    StartAt(c.m, s, c.thisValue, offset, loops);
    return Value();
}

Value StopSound(CallArgs& c) {
    SoundObject* s = SelfSound(c);
    if (!s) return Value();
    if (s->completion) c.m.RemoveTimer(s->completion);
    s->completion = 0;
    s->playing = false;
    if (c.m.Stage()) {
        if (s->voice) {
            c.m.Stage()->StopSound(s->voice);
        } else if (c.Count() == 0) {
            // stop() without a sound: every sound of its clip (or the movie).
            bool found;
            ActionTarget* owner = OwnerOf(c.m, s, found);
            if (found) c.m.Stage()->StopOwnerSounds(owner);
        }
    }
    s->voice = 0;
    return Value();
}

// The duration of MP3 data, by its frames; NaN when it holds none.
double Mp3Duration(std::string_view d) {
    size_t i = 0;
    if (d.size() >= 10 && d.substr(0, 3) == "ID3") {
        auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(d[k])); };
        size_t size =
            (b(6) & 0x7F) << 21 | (b(7) & 0x7F) << 14 | (b(8) & 0x7F) << 7 | (b(9) & 0x7F);
        i = 10 + size;
    }
    static const int kRates[3][4] = {
        {11025, 12000, 8000, 0}, {0, 0, 0, 0}, {22050, 24000, 16000, 0}};
    static const int kRates1[4] = {44100, 48000, 32000, 0};
    static const int kBitrates1[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                       112, 128, 160, 192, 224, 256, 320, 0};
    static const int kBitrates2[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                       64, 80, 96, 112, 128, 144, 160, 0};
    double seconds = 0;
    int frames = 0;
    while (i + 4 <= d.size()) {
        auto h = [&](size_t k) {
            return static_cast<uint32_t>(static_cast<unsigned char>(d[i + k]));
        };
        if (h(0) != 0xFF || (h(1) & 0xE0) != 0xE0) {
            ++i;
            continue;
        }
        uint32_t version = (h(1) >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
        uint32_t layer = (h(1) >> 1) & 3;    // 1: III
        uint32_t br = h(2) >> 4, sr = (h(2) >> 2) & 3, pad = (h(2) >> 1) & 1;
        if (version == 1 || layer != 1 || br == 0 || br == 15 || sr == 3) {
            ++i;
            continue;
        }
        int rate = version == 3 ? kRates1[sr] : kRates[version][sr];
        int kbps = version == 3 ? kBitrates1[br] : kBitrates2[br];
        int samples = version == 3 ? 1152 : 576;
        size_t length = static_cast<size_t>(samples / 8 * kbps * 1000 / rate) + pad;
        if (length < 4) break;
        seconds += static_cast<double>(samples) / rate;
        ++frames;
        i += length;
    }
    return frames ? seconds * 1000 : std::nan("");
}

// Text of an ID3v2 frame: its encoding byte, then the text.
std::string FrameText(std::string_view body) {
    if (body.empty()) return {};
    uint8_t enc = static_cast<uint8_t>(body[0]);
    std::string_view t = body.substr(1);
    std::string out;
    if (enc == 1 || enc == 2) {
        // UTF-16, with a byte order mark (1) or big-endian (2).
        bool little = false;
        if (enc == 1 && t.size() >= 2) {
            little = static_cast<uint8_t>(t[0]) == 0xFF;
            t.remove_prefix(2);
        }
        for (size_t i = 0; i + 1 < t.size(); i += 2) {
            uint32_t u = little ? static_cast<uint8_t>(t[i]) | static_cast<uint8_t>(t[i + 1]) << 8
                                : static_cast<uint8_t>(t[i]) << 8 | static_cast<uint8_t>(t[i + 1]);
            if (u == 0) break;
            if (u < 0x80) {
                out += static_cast<char>(u);
            } else if (u < 0x800) {
                out += static_cast<char>(0xC0 | u >> 6);
                out += static_cast<char>(0x80 | (u & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | u >> 12);
                out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (u & 0x3F));
            }
        }
        return out;
    }
    for (char ch : t) {
        if (ch == 0) break;
        auto u = static_cast<unsigned char>(ch);
        if (enc == 0 && u >= 0x80) {
            out += static_cast<char>(0xC0 | u >> 6);
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += ch;
        }
    }
    return out;
}

// The text frames of an ID3v2 tag at the start of `d`, each by its frame
// id and, for the common ones, by the runtime's friendly name too; nullptr
// when there is no tag.
Ref<Object> ReadId3(Machine& m, std::string_view d) {
    if (d.size() < 10 || d.substr(0, 3) != "ID3") return nullptr;
    auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(d[k])); };
    uint32_t major = b(3);
    if (major < 2 || major > 4) return nullptr;
    size_t end = std::min(d.size(), 10 + size_t{(b(6) & 0x7F) << 21 | (b(7) & 0x7F) << 14 |
                                                (b(8) & 0x7F) << 7 | (b(9) & 0x7F)});
    Ref<Object> tags = m.GetHeap().New<Object>();
    tags->SetHasProtoSlot(false);
    static const std::pair<const char*, const char*> kNames[] = {
        {"TPE1", "artist"},   {"TALB", "album"}, {"COMM", "comment"}, {"TRCK", "track"},
        {"TIT2", "songname"}, {"TYER", "year"},  {"TCON", "genre"}};
    size_t idLength = major == 2 ? 3 : 4, header = major == 2 ? 6 : 10;
    bool any = false;
    for (size_t i = 10; i + header <= end;) {
        std::string id(d.substr(i, idLength));
        if (id[0] == 0) break;
        size_t size = 0;
        if (major == 2)
            size = b(i + 3) << 16 | b(i + 4) << 8 | b(i + 5);
        else if (major == 4)
            size = (b(i + 4) & 0x7F) << 21 | (b(i + 5) & 0x7F) << 14 | (b(i + 6) & 0x7F) << 7 |
                   (b(i + 7) & 0x7F);
        else
            size = b(i + 4) << 24 | b(i + 5) << 16 | b(i + 6) << 8 | b(i + 7);
        if (i + header + size > end) break;
        std::string_view body = d.substr(i + header, size);
        i += header + size;
        std::string text;
        if (id == "COMM" && body.size() >= 4) {
            // Encoding, language, a description, then the comment.
            std::string_view rest = body.substr(4);
            bool wide = body[0] == 1 || body[0] == 2;
            size_t cut = std::string_view::npos;
            for (size_t k = 0; k + (wide ? 1 : 0) < rest.size(); k += wide ? 2 : 1) {
                if (rest[k] == 0 && (!wide || rest[k + 1] == 0)) {
                    cut = k + (wide ? 2 : 1);
                    break;
                }
            }
            if (cut == std::string_view::npos) continue;
            text = FrameText(std::string(1, body[0]) + std::string(rest.substr(cut)));
        } else if (id[0] == 'T') {
            text = FrameText(body);
        } else {
            continue;
        }
        any = true;
        Str key = m.Intern(id);
        const char* alias = nullptr;
        for (const auto& [frame, name] : kNames)
            if (id == frame) alias = name;
        // A frame given again makes a list of them all.
        Value old = m.Get(Value(tags), key);
        if (alias) m.Set(Value(tags), m.Intern(alias), Value(Str(text)));
        if (old.IsString()) {
            m.Set(Value(tags), key, Value(m.NewArray({old, Value(Str(text))})));
        } else if (Object* list = old.ToObjectOrNull(); list && list->Kind() == ObjectKind::Array) {
            static_cast<ArrayObject*>(list)->Push(m, Value(Str(text)));
        } else {
            m.Set(Value(tags), key, Value(Str(text)));
        }
    }
    return any ? tags : nullptr;
}

// The file of a loadSound, read after the frame's scripts: `this` is the
// helper the load was queued for, holding the sound.
Value SoundData(CallArgs& c) {
    Machine& m = c.m;
    Value sound = m.Get(c.thisValue, m.Intern("sound"));
    auto* s = dynamic_cast<SoundObject*>(sound.ToObjectOrNull());
    if (!s) return Value();
    bool ok = c.Arg(0).IsString();
    std::string_view data = ok ? c.Arg(0).AsString().View() : std::string_view{};
    double ms = ok ? Mp3Duration(data) : std::nan("");
    ok = ok && !std::isnan(ms);
    s->duration = ms;
    s->loaded = ok;
    s->bytes = ok ? static_cast<uint32_t>(data.size()) : 0;
    Ref<Object> tags = ok ? ReadId3(m, data) : nullptr;
    if (tags && s->id3.IsUndefined()) {
        s->id3 = Value(tags);
        s->id3Loaded = true;
    }
    Value yes(true), done(ok);
    if (tags) m.CallMethod(sound, m.Intern("onID3"), std::span<const Value>(&yes, 1));
    m.CallMethod(sound, m.Intern("onLoad"), std::span<const Value>(&done, 1));
    if (ok && s->pendingStart) StartAt(m, s, sound, s->pendingOffset, s->pendingLoops);
    return Value();
}

Value LoadSound(CallArgs& c) {
    Machine& m = c.m;
    SoundObject* s = SelfSound(c);
    if (!s || c.Count() == 0) return Value();
    if (s->completion) m.RemoveTimer(s->completion);
    s->completion = 0;
    s->playing = false;
    s->pendingStart = false;
    s->duration = std::nan("");
    // Read after the frame's scripts, as the runtime's loads are.
    Ref<Object> helper = m.NewObject();
    helper->Put(m.Intern("sound"), c.thisValue);
    helper->Put(m.Intern("onData"), Value(m.NewNative(SoundData)));
    m.QueueLoad(Value(helper), m.ToString(c.Arg(0)).String());
    return Value();
}

Value GetBytesLoaded(CallArgs& c) {
    SoundObject* s = SelfSound(c);
    if (!s || !s->loaded) return Value();
    return Value(static_cast<double>(s->bytes));
}

Value Duration(CallArgs& c) {
    return GetDuration(c);
}

Value Position(CallArgs& c) {
    return GetPosition(c);
}

Value Id3(CallArgs& c) {
    SoundObject* s = SelfSound(c);
    return s ? s->id3 : Value();
}

Value SetId3(CallArgs& c) {
    SoundObject* s = SelfSound(c);
    if (s && !s->id3Loaded) s->id3 = c.Arg(0);
    return Value();
}

Value NoOp(CallArgs&) {
    return Value();
}

}  // namespace

void InstallSound(Machine& m) {
    Ref<Object> proto = m.NewObject();
    m.DefineClass(m.Global(), "Sound", SoundCtor, SoundCtor, proto);
    Object* p = proto.Get();
    m.Method(p, "getPan", GetPan);
    m.Method(p, "getTransform", GetTransform);
    m.Method(p, "getVolume", GetVolume);
    m.Method(p, "setPan", SetPan);
    m.Method(p, "setTransform", SetTransform);
    m.Method(p, "setVolume", SetVolume);
    m.Method(p, "stop", StopSound);
    m.Method(p, "attachSound", AttachSound);
    m.Method(p, "start", Start);
    m.Method(p, "getDuration", GetDuration, prop::kHidden | prop::kVersion6);
    m.Method(p, "setDuration", NoOp, prop::kHidden | prop::kVersion6);
    m.Method(p, "getPosition", GetPosition, prop::kHidden | prop::kVersion6);
    m.Method(p, "setPosition", NoOp, prop::kHidden | prop::kVersion6);
    m.Method(p, "loadSound", LoadSound, prop::kHidden | prop::kVersion6);
    m.Method(p, "getBytesLoaded", GetBytesLoaded, prop::kHidden | prop::kVersion6);
    m.Method(p, "getBytesTotal", GetBytesLoaded, prop::kHidden | prop::kVersion6);
    uint16_t flags = prop::kHidden | prop::kVersion7;
    p->PutAccessor(m.Intern("duration"), Value(m.NewNative(Duration)), Value(), flags);
    p->PutAccessor(m.Intern("id3"), Value(m.NewNative(Id3)), Value(m.NewNative(SetId3)), flags);
    p->PutAccessor(m.Intern("position"), Value(m.NewNative(Position)), Value(), flags);
}

}  // namespace zel::swf::avm1
