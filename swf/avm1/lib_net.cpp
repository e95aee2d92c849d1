// Connections: LocalConnection between the movies of this player, and
// XMLSocket, NetConnection and NetStream, which a saver never opens to a
// network. Their answers are those of the runtime on a machine that is
// offline: the call is accepted and its failure comes as the class's events
// after the frame's scripts.
#include <algorithm>
#include <unordered_map>

#include "swf/avm1/internal.h"
#include "swf/avm1/lib_support.h"

namespace zel::swf::avm1 {
namespace {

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

Value NetStreamCtor(CallArgs& c) {
    Machine& m = c.m;
    Value self = c.thisValue;
    for (const char* n : {"time", "bytesLoaded", "bytesTotal", "bufferLength", "currentFps"})
        m.Set(self, m.Intern(n), Value(0.0));
    m.Set(self, m.Intern("bufferTime"), Value(0.1));
    return Value();
}

// Video is not decoded: a stream that is asked to play is not found.
Value NetStreamPlay(CallArgs& c) {
    DeferStatus(c.m, c.thisValue, "error", "NetStream.Play.StreamNotFound");
    return Value();
}

Value NetStreamSetBufferTime(CallArgs& c) {
    c.m.Set(c.thisValue, c.m.Intern("bufferTime"), Value(c.m.ToNumber(c.Arg(0))));
    return Value();
}

}  // namespace

void InstallNet(Machine& m) {
    Ref<Object> lc = m.NewObject();
    m.DefineClass(m.Global(), "LocalConnection", Nothing, nullptr, lc);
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
    m.DefineClass(m.Global(), "NetStream", NetStreamCtor, nullptr, ns);
    m.Method(ns.Get(), "play", NetStreamPlay);
    m.Method(ns.Get(), "pause", Nothing);
    m.Method(ns.Get(), "seek", Nothing);
    m.Method(ns.Get(), "close", Nothing);
    m.Method(ns.Get(), "setBufferTime", NetStreamSetBufferTime);
    m.Method(ns.Get(), "attachAudio", Nothing);
    m.Method(ns.Get(), "attachVideo", Nothing);
    m.Method(ns.Get(), "publish", False);
    m.Method(ns.Get(), "receiveAudio", Nothing);
    m.Method(ns.Get(), "receiveVideo", Nothing);
}

}  // namespace zel::swf::avm1
