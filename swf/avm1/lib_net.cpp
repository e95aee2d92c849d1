// Connections: LocalConnection between the movies of this player, and
// XMLSocket, NetConnection and NetStream, which a saver never opens to a
// network. Their answers are those of the runtime on a machine that is
// offline: the call is accepted and its failure comes as the class's events
// after the frame's scripts.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "swf/avm1/internal.h"
#include "swf/avm1/lib_support.h"

namespace zel::swf::avm1 {
namespace {

// A constructor that gives back the object it set up (what super() returns).
Value Self(CallArgs& c) {
    return c.thisValue;
}

Value Nothing(CallArgs&) {
    return Value();
}

Value False(CallArgs&) {
    return Value(false);
}

// o.event({level, code}) after the frame's scripts, when code is given;
// LocalConnection's status has a level alone.
Ref<Object> StatusObject(Machine& m, std::string_view level, std::string_view code) {
    Ref<Object> info = m.NewObject();
    if (!code.empty()) m.Set(Value(info), m.Intern("code"), Value(Str(code)));
    m.Set(Value(info), m.Intern("level"), Value(Str(level)));
    return info;
}

void DeferStatus(Machine& m, const Value& self, std::string_view level, std::string_view code) {
    Value info(StatusObject(m, level, code));
    m.Defer([&m, self, info] { m.CallMethod(self, m.Intern("onStatus"), {&info, 1}); });
}

// ---- Values as a message carries them --------------------------------------------

// What the receiver of a LocalConnection message gets: a copy made when the
// message is sent, as its serialized form would give it back. Objects keep
// their shared parts and cycles; functions become plain objects of their
// fields, display objects undefined; dates and XML documents stay what they
// are.
class MessageCopy {
  public:
    explicit MessageCopy(Machine& m) : m_(m) {}

    Value Copy(const Value& v, int depth = 0) {
        if (!v.IsObject()) return v;
        Object* o = v.AsObject();
        m_.Charge(1);
        if (depth > kMaxDepth || o->Kind() == ObjectKind::Clip) return Value();
        for (const auto& [from, to] : done_)
            if (from.AsObject() == o) return to;
        if (o->Kind() == ObjectKind::Date) {
            Value time(static_cast<DateObject*>(o)->time);
            return Remember(v, m_.Construct(Global("Date"), {&time, 1}));
        }
        if (o->Kind() == ObjectKind::XmlNode && m_.InstanceOf(v, Global("XML"))) {
            Value text(m_.ToString(v));
            return Remember(v, m_.Construct(Global("XML"), {&text, 1}));
        }
        if (o->Kind() == ObjectKind::Array) {
            Ref<ArrayObject> a = m_.NewArray();
            Remember(v, Value(a));
            auto* from = static_cast<ArrayObject*>(o);
            for (size_t i = 0, n = from->Length(); i < n; ++i)
                a->Push(m_, Copy(m_.Get(v, m_.Intern(std::to_string(i))), depth + 1));
            return Value(a);
        }
        Value copy(m_.NewObject());
        Remember(v, copy);
        for (const Str& name : m_.EnumerableNames(o)) {
            if (name.View() == "__proto__") continue;
            m_.Set(copy, name, Copy(m_.Get(v, name), depth + 1));
        }
        return copy;
    }

  private:
    static constexpr int kMaxDepth = 64;
    Value Global(const char* name) { return m_.Get(Value(m_.Global()), m_.Intern(name)); }
    Value Remember(const Value& from, Value to) {
        done_.emplace_back(from, to);
        return to;
    }
    Machine& m_;
    std::vector<std::pair<Value, Value>> done_;
};

// ---- LocalConnection -----------------------------------------------------------

// A connection's name as the runtime matches it: names without a leading
// underscore belong to the movie's domain (local files: localhost); letter
// case does not count.
std::string FullName(std::string_view name) {
    std::string out;
    if (!name.empty() && name[0] != '_' && name.find(':') == std::string_view::npos)
        out = "localhost:";
    out += name;
    std::transform(out.begin(), out.end(), out.begin(), [](char ch) {
        return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    });
    return out;
}

bool NonEmptyString(const Value& v) {
    return v.IsString() && !v.AsString().Empty();
}

// The name `self` listens on, if any.
std::unordered_map<std::string, Value>::iterator ListeningOn(Machine& m, const Value& self) {
    auto& all = m.LocalConnections();
    return std::find_if(all.begin(), all.end(),
                        [&](const auto& e) { return m.StrictEquals(e.second, self); });
}

Value LocalConnectionConnect(CallArgs& c) {
    Machine& m = c.m;
    const Value& name = c.Arg(0);
    if (!NonEmptyString(name) || name.AsString().View().find(':') != std::string_view::npos)
        return Value(false);
    auto& all = m.LocalConnections();
    if (ListeningOn(m, c.thisValue) != all.end()) return Value(false);
    return Value(all.emplace(FullName(name.AsString().View()), c.thisValue).second);
}

Value LocalConnectionClose(CallArgs& c) {
    auto it = ListeningOn(c.m, c.thisValue);
    if (it != c.m.LocalConnections().end()) c.m.LocalConnections().erase(it);
    return Value();
}

Value LocalConnectionSend(CallArgs& c) {
    Machine& m = c.m;
    if (!NonEmptyString(c.Arg(0)) || !NonEmptyString(c.Arg(1))) return Value(false);
    std::string_view method = c.Arg(1).AsString().View();
    for (std::string_view reserved :
         {"send", "connect", "close", "allowDomain", "allowInsecureDomain", "domain"}) {
        if (Str::EqualIgnoreCase(method, reserved)) return Value(false);
    }
    MessageCopy copy(m);
    std::vector<Value> args;
    for (size_t i = 2; i < c.Count(); ++i)
        args.push_back(copy.Copy(c.Arg(i)));
    std::string to = FullName(c.Arg(0).AsString().View());
    Value self = c.thisValue;
    Str name = c.Arg(1).AsString();
    // Delivered after the frame's scripts to whoever listens then, if the
    // name had a listener when the message was sent.
    bool heard = m.LocalConnections().count(to) != 0;
    m.Defer([&m, self, to, name, args, heard] {
        auto it = m.LocalConnections().find(to);
        Value receiver = it == m.LocalConnections().end() || !heard ? Value() : it->second;
        Value info(StatusObject(m, receiver.IsUndefined() ? "error" : "status", {}));
        m.CallMethod(self, m.Intern("onStatus"), {&info, 1});
        if (!receiver.IsUndefined()) m.CallMethod(receiver, name, args);
    });
    return Value(true);
}

Value LocalConnectionDomain(CallArgs&) {
    return Value(Str("localhost"));
}

// ---- XMLSocket -------------------------------------------------------------------

// No socket opens: the attempt is made and fails.
Value XmlSocketConnect(CallArgs& c) {
    Machine& m = c.m;
    Value self = c.thisValue;
    m.Defer([&m, self] {
        Value ok(false);
        m.CallMethod(self, m.Intern("onConnect"), {&ok, 1});
    });
    return Value(true);
}

Value XmlSocketOnData(CallArgs& c) {
    Machine& m = c.m;
    Value text = c.Arg(0);
    Value doc = m.Construct(m.Get(Value(m.Global()), m.Intern("XML")), {&text, 1});
    m.CallMethod(c.thisValue, m.Intern("onXML"), {&doc, 1});
    return Value();
}

// ---- NetConnection, NetStream ---------------------------------------------------

// connect(null) readies local streams; servers (Flash Remoting over HTTP,
// streaming servers) are never reached.
Value NetConnectionConnect(CallArgs& c) {
    Machine& m = c.m;
    Value self = c.thisValue;
    bool local = c.Arg(0).IsNull();
    m.Set(self, m.Intern("isConnected"), Value(local));
    if (local) {
        m.Set(self, m.Intern("uri"), Value(Str("null")));
        DeferStatus(m, self, "status", "NetConnection.Connect.Success");
        return Value(true);
    }
    if (!c.Arg(0).IsString()) return Value(false);
    m.Set(self, m.Intern("uri"), c.Arg(0));
    std::string_view url = c.Arg(0).AsString().View();
    // Remoting connects on its first call; a streaming server at once.
    if (!(url.starts_with("http:") || url.starts_with("https:")))
        DeferStatus(m, self, "error", "NetConnection.Connect.Failed");
    return Value(true);
}

Value NetConnectionCall(CallArgs& c) {
    Machine& m = c.m;
    m.Notice("NetConnection.call ignored: " + m.ToString(c.Arg(0)).String());
    DeferStatus(m, c.thisValue, "error", "NetConnection.Call.Failed");
    return Value();
}

Value NetConnectionClose(CallArgs& c) {
    c.m.Set(c.thisValue, c.m.Intern("isConnected"), Value(false));
    return Value();
}

Value NetConnectionCtor(CallArgs& c) {
    c.m.Set(c.thisValue, c.m.Intern("isConnected"), Value(false));
    return Value();
}

// ---- NetStream: local FLV files --------------------------------------------------

// Reads AMF0 values (an FLV's script data): numbers, booleans, strings,
// objects, arrays and dates; anything else ends the reading.
class Amf0Reader {
  public:
    Amf0Reader(Machine& m, std::string_view bytes) : m_(m), s_(bytes) {}

    bool Read(Value& out, int depth = 0) {
        if (pos_ >= s_.size() || depth > 32) return false;
        m_.Charge(1);
        uint8_t type = Byte();
        switch (type) {
            case 0: {  // number
                double d;
                if (!Number(d)) return false;
                out = Value(d);
                return true;
            }
            case 1:  // boolean
                if (pos_ >= s_.size()) return false;
                out = Value(Byte() != 0);
                return true;
            case 2:     // string
            case 12: {  // long string
                std::string text;
                if (!Text(text, type == 12 ? 4 : 2)) return false;
                out = Value(MovieString(text, m_.Version()));
                return true;
            }
            case 3:    // object
            case 8: {  // ECMA array: a count, then the same pairs
                if (type == 8 && !Skip(4)) return false;
                Value o(type == 8 ? Value(m_.NewArray()) : Value(m_.NewObject()));
                return Fields(o, depth) && (out = o, true);
            }
            case 5:  // null
                out = Value::Null();
                return true;
            case 6:  // undefined
                out = Value();
                return true;
            case 10: {  // strict array
                uint32_t n;
                if (!U32(n)) return false;
                Ref<ArrayObject> a = m_.NewArray();
                for (uint32_t i = 0; i < n; ++i) {
                    Value v;
                    if (!Read(v, depth + 1)) return false;
                    a->Push(m_, std::move(v));
                }
                out = Value(a);
                return true;
            }
            case 11: {  // date: milliseconds, then a time zone nobody reads
                double ms;
                if (!Number(ms) || !Skip(2)) return false;
                Value t(ms);
                out = m_.Construct(m_.Get(Value(m_.Global()), m_.Intern("Date")), {&t, 1});
                return true;
            }
            default:
                return false;
        }
    }

  private:
    uint8_t Byte() { return static_cast<uint8_t>(s_[pos_++]); }
    bool Skip(size_t n) {
        if (s_.size() - pos_ < n) return false;
        pos_ += n;
        return true;
    }
    bool U32(uint32_t& v) {
        if (s_.size() - pos_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | Byte();
        return true;
    }
    bool Number(double& d) {
        if (s_.size() - pos_ < 8) return false;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | Byte();
        std::memcpy(&d, &bits, 8);
        return true;
    }
    bool Text(std::string& out, int lengthBytes) {
        if (s_.size() - pos_ < static_cast<size_t>(lengthBytes)) return false;
        size_t n = 0;
        for (int i = 0; i < lengthBytes; ++i)
            n = (n << 8) | Byte();
        if (s_.size() - pos_ < n) return false;
        out.assign(s_.substr(pos_, n));
        pos_ += n;
        return true;
    }
    // name/value pairs up to an empty name and the end marker (9).
    bool Fields(const Value& into, int depth) {
        for (;;) {
            std::string name;
            if (!Text(name, 2)) return false;
            if (name.empty()) {
                if (pos_ < s_.size() && s_[pos_] == 9) ++pos_;
                return true;
            }
            Value v;
            if (!Read(v, depth + 1)) return false;
            m_.Set(into, MovieString(name, m_.Version()), v);
        }
    }

    Machine& m_;
    std::string_view s_;
    size_t pos_ = 0;
};

// What playing needs of an FLV file: its length and its first script data.
struct FlvSummary {
    double duration = 0;  // seconds
    std::string metaName;
    std::string metaData;  // the AMF0 value after the name
};

bool ReadFlv(const std::string& data, FlvSummary& out) {
    auto u24 = [&](size_t p) {
        return (static_cast<uint32_t>(static_cast<uint8_t>(data[p])) << 16) |
               (static_cast<uint32_t>(static_cast<uint8_t>(data[p + 1])) << 8) |
               static_cast<uint8_t>(data[p + 2]);
    };
    if (data.size() < 9 || data.compare(0, 3, "FLV") != 0) return false;
    size_t p = (static_cast<uint32_t>(static_cast<uint8_t>(data[5])) << 24 | u24(6)) + 4;
    uint32_t last = 0;
    while (p + 11 <= data.size()) {
        uint8_t type = static_cast<uint8_t>(data[p]);
        uint32_t size = u24(p + 1);
        uint32_t time = u24(p + 4) | static_cast<uint32_t>(static_cast<uint8_t>(data[p + 7])) << 24;
        if (p + 11 + size > data.size()) break;
        last = std::max(last, time);
        if (type == 18 && out.metaName.empty()) {
            std::string_view body(data.data() + p + 11, size);
            // A string (the handler's name), then its argument.
            if (body.size() >= 3 && body[0] == 2) {
                size_t n = static_cast<size_t>(static_cast<uint8_t>(body[1])) << 8 |
                           static_cast<uint8_t>(body[2]);
                if (3 + n <= body.size()) {
                    out.metaName = std::string(body.substr(3, n));
                    out.metaData = std::string(body.substr(3 + n));
                }
            }
        }
        p += 11 + size + 4;
    }
    out.duration = last / 1000.0;
    return true;
}

// A stream plays by the movie's clock (nothing is decoded or shown); its
// status events follow the runtime's order: started, buffer full, the
// data's handler, and at the end buffer flushed, stopped, buffer empty.
class NetStreamObject final : public Object {
  public:
    NetStreamObject() : Object(ObjectKind::Other) {}
    enum class State { Idle, Starting, Playing, Paused, Done };
    State state = State::Idle;
    double duration = 0;  // seconds
    double position = 0;  // seconds, at `since`
    double since = 0;     // the machine's clock when position was taken
    double bufferTime = 0.1;
    double bytes = 0;
    bool polling = false;
    Value metaData;
    std::string metaName;

    double Time(Machine& m) const {
        if (state != State::Playing) return position;
        return std::min(duration, position + (m.Now() - since) / 1000.0);
    }
    void Trace(Tracer& t) override {
        Object::Trace(t);
        TraceValue(t, metaData);
    }
    void Clear() override {
        Object::Clear();
        metaData = Value();
    }
};

NetStreamObject* StreamOf(const Value& v) {
    Object* o = v.ToObjectOrNull();
    return o && o->Kind() == ObjectKind::Other ? dynamic_cast<NetStreamObject*>(o) : nullptr;
}

Value NetStreamNew(CallArgs& c) {
    // The runtime's NetStream is a script class: super() into it makes nothing.
    if (c.This()) return Value();
    Ref<NetStreamObject> s = c.m.GetHeap().New<NetStreamObject>();
    Value ctor(c.callee);
    s->SetProto(c.m.Get(ctor, c.m.N().prototype));
    return Value(s);
}

void Status(Machine& m, const Value& self, const char* code, const char* level = "status") {
    Value info(StatusObject(m, level, code));
    m.CallMethod(self, m.Intern("onStatus"), {&info, 1});
}

// Each frame step: the events that the clock has reached.
bool PollStream(Machine& m, const Value& self) {
    NetStreamObject* s = StreamOf(self);
    if (!s) return false;
    using State = NetStreamObject::State;
    if (s->state == State::Starting) {
        s->state = State::Playing;
        s->since = m.Now();
        Value meta = s->metaData;
        std::string name = s->metaName;
        m.Defer([&m, self, meta, name] {
            Status(m, self, "NetStream.Buffer.Full");
            if (!name.empty()) m.CallMethod(self, m.Intern(name), {&meta, 1});
        });
        return true;
    }
    if (s->state == State::Playing && s->Time(m) >= s->duration) {
        s->position = s->duration;
        s->state = State::Done;
        m.Defer([&m, self] {
            Status(m, self, "NetStream.Buffer.Flush");
            Status(m, self, "NetStream.Play.Stop");
            Status(m, self, "NetStream.Buffer.Empty");
        });
    }
    s->polling = s->state == State::Playing;
    return s->polling;
}

void StartPolling(Machine& m, const Value& self, NetStreamObject* s) {
    if (s->polling) return;
    s->polling = true;
    m.AddPoller([&m, self] { return PollStream(m, self); });
}

Value NetStreamPlay(CallArgs& c) {
    Machine& m = c.m;
    NetStreamObject* s = StreamOf(c.thisValue);
    if (!s) return Value();
    std::string url = m.ToString(c.Arg(0)).String();
    std::string data;
    FlvSummary flv;
    const auto& host = m.Host();
    if (!host.loadFile || !host.loadFile(url, data) || !ReadFlv(data, flv)) {
        m.Notice("load refused or missing: " + url);
        DeferStatus(m, c.thisValue, "error", "NetStream.Play.StreamNotFound");
        return Value();
    }
    s->duration = flv.duration;
    s->position = 0;
    s->bytes = static_cast<double>(data.size());
    s->metaName = flv.metaName;
    s->metaData = Value();
    if (!flv.metaName.empty()) Amf0Reader(m, flv.metaData).Read(s->metaData);
    s->state = NetStreamObject::State::Starting;
    DeferStatus(m, c.thisValue, "status", "NetStream.Play.Start");
    StartPolling(m, c.thisValue, s);
    return Value();
}

// pause() toggles, pause(flag) pauses or resumes.
Value NetStreamPause(CallArgs& c) {
    Machine& m = c.m;
    NetStreamObject* s = StreamOf(c.thisValue);
    if (!s) return Value();
    using State = NetStreamObject::State;
    bool playing = s->state == State::Playing;
    bool pause = c.Count() == 0 || c.Arg(0).IsUndefined() ? playing : m.ToBoolean(c.Arg(0));
    if (pause && playing) {
        s->position = s->Time(m);
        s->state = State::Paused;
    } else if (!pause && s->state == State::Paused) {
        s->state = State::Playing;
        s->since = m.Now();
        StartPolling(m, c.thisValue, s);
    }
    return Value();
}

Value NetStreamSeek(CallArgs& c) {
    Machine& m = c.m;
    NetStreamObject* s = StreamOf(c.thisValue);
    using State = NetStreamObject::State;
    if (!s || s->state == State::Idle) return Value();
    double to = m.ToNumber(c.Arg(0));
    s->position = std::isfinite(to) ? std::clamp(to, 0.0, s->duration) : 0;
    s->since = m.Now();
    if (s->state == State::Done) s->state = State::Paused;
    DeferStatus(m, c.thisValue, "status", "NetStream.Seek.Notify");
    return Value();
}

Value NetStreamClose(CallArgs& c) {
    if (NetStreamObject* s = StreamOf(c.thisValue)) {
        s->state = NetStreamObject::State::Idle;
        s->position = 0;
    }
    return Value();
}

Value NetStreamTime(CallArgs& c) {
    NetStreamObject* s = StreamOf(c.thisValue);
    return Value(s ? s->Time(c.m) : 0.0);
}

Value NetStreamBytes(CallArgs& c) {
    NetStreamObject* s = StreamOf(c.thisValue);
    return Value(s ? s->bytes : 0.0);
}

Value NetStreamBufferTime(CallArgs& c) {
    NetStreamObject* s = StreamOf(c.thisValue);
    return Value(s ? s->bufferTime : 0.0);
}

Value NetStreamSetBufferTime(CallArgs& c) {
    if (NetStreamObject* s = StreamOf(c.thisValue)) s->bufferTime = c.m.ToNumber(c.Arg(0));
    return Value();
}

Value Zero(CallArgs&) {
    return Value(0.0);
}

}  // namespace

void InstallNet(Machine& m) {
    Ref<Object> lc = m.NewObject();
    m.DefineClass(m.Global(), "LocalConnection", Self, nullptr, lc);
    m.Method(lc.Get(), "connect", LocalConnectionConnect);
    m.Method(lc.Get(), "send", LocalConnectionSend);
    m.Method(lc.Get(), "close", LocalConnectionClose);
    m.Method(lc.Get(), "domain", LocalConnectionDomain);

    Ref<Object> socket = m.NewObject();
    m.DefineClass(m.Global(), "XMLSocket", Nothing, nullptr, socket);
    m.Method(socket.Get(), "connect", XmlSocketConnect);
    m.Method(socket.Get(), "send", Nothing);
    m.Method(socket.Get(), "close", Nothing);
    m.Method(socket.Get(), "onData", XmlSocketOnData);

    Ref<Object> nc = m.NewObject();
    m.DefineClass(m.Global(), "NetConnection", NetConnectionCtor, nullptr, nc);
    m.Method(nc.Get(), "connect", NetConnectionConnect);
    m.Method(nc.Get(), "call", NetConnectionCall);
    m.Method(nc.Get(), "close", NetConnectionClose);
    m.Method(nc.Get(), "addHeader", Nothing);

    Ref<Object> ns = m.NewObject();
    m.DefineClass(m.Global(), "NetStream", Nothing, NetStreamNew, ns);
    Object* p = ns.Get();
    m.Method(p, "play", NetStreamPlay);
    m.Method(p, "pause", NetStreamPause);
    m.Method(p, "seek", NetStreamSeek);
    m.Method(p, "close", NetStreamClose);
    m.Method(p, "setBufferTime", NetStreamSetBufferTime);
    for (const char* n : {"attachAudio", "attachVideo", "receiveAudio", "receiveVideo"})
        m.Method(p, n, Nothing);
    m.Method(p, "publish", False);
    auto getter = [&](const char* name, NativeFn get) {
        p->PutAccessor(m.Intern(name), Value(m.NewNative(get)), Value(), prop::kHidden);
    };
    getter("time", NetStreamTime);
    getter("bytesLoaded", NetStreamBytes);
    getter("bytesTotal", NetStreamBytes);
    getter("bufferTime", NetStreamBufferTime);
    getter("bufferLength", Zero);
    getter("currentFps", Zero);

    // Video: a saver plays no streams, so a video object never shows a frame.
    Ref<Object> video = m.NewObject();
    m.DefineClass(m.Global(), "Video", Nothing, nullptr, video);
    m.Method(video.Get(), "attachVideo", Nothing);
    m.Method(video.Get(), "clear", Nothing);
}

}  // namespace zel::swf::avm1
