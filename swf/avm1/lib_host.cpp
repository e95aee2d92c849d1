// Classes that stand for what the player's surroundings provide: the context
// menu, file dialogs, cameras and microphones, printing, accessibility, the
// input method and the text renderer's tables. A saver has none of these
// (no menu shows, no dialog opens, nothing is printed), so each answers as
// the runtime does on a machine without them: a dialog is cancelled by the
// user, a device is missing.
#include <array>

#include "swf/avm1/internal.h"
#include "swf/avm1/lib_support.h"

namespace zel::swf::avm1 {
namespace {

// ---- ContextMenu, ContextMenuItem ----------------------------------------------

// The built-in items in the order the runtime makes them (for-in lists the
// last made first).
constexpr std::array<const char*, 8> kBuiltInItems = {"print", "forward_back", "rewind", "loop",
                                                      "play",  "quality",      "zoom",   "save"};

Value ContextMenuCtor(CallArgs& c) {
    Machine& m = c.m;
    m.Set(c.thisValue, m.Intern("onSelect"), c.Arg(0));
    Ref<Object> items = m.NewObject();
    for (const char* n : kBuiltInItems)
        m.Set(Value(items), m.Intern(n), Value(true));
    m.Set(c.thisValue, m.Intern("builtInItems"), Value(items));
    m.Set(c.thisValue, m.Intern("customItems"), Value(m.NewArray()));
    return Value();
}

Value ContextMenuHideBuiltIn(CallArgs& c) {
    Machine& m = c.m;
    Value items = m.Get(c.thisValue, m.Intern("builtInItems"));
    if (!items.IsObject()) return Value();
    for (const char* n : kBuiltInItems)
        m.Set(items, m.Intern(n), Value(false));
    return Value();
}

Value ContextMenuCopy(CallArgs& c) {
    Machine& m = c.m;
    Value ctor = m.Get(Value(m.Global()), m.Intern("ContextMenu"));
    Value onSelect = m.Get(c.thisValue, m.Intern("onSelect"));
    Value copy = m.Construct(ctor, std::span<const Value>(&onSelect, 1));
    Value from = m.Get(c.thisValue, m.Intern("builtInItems"));
    Value to = m.Get(copy, m.Intern("builtInItems"));
    if (from.IsObject() && to.IsObject()) {
        for (const char* n : kBuiltInItems)
            m.Set(to, m.Intern(n), m.Get(from, m.Intern(n)));
    }
    Value items = m.Get(c.thisValue, m.Intern("customItems"));
    Object* copies = m.Get(copy, m.Intern("customItems")).ToObjectOrNull();
    if (items.IsObject() && copies && copies->Kind() == ObjectKind::Array) {
        for (int64_t i = 0, n = LengthOf(m, items); i < n; ++i) {
            m.Charge(1);
            Value item = m.Get(items, m.Intern(std::to_string(i)));
            static_cast<ArrayObject*>(copies)->Push(m, m.CallMethod(item, m.Intern("copy"), {}));
        }
    }
    return copy;
}

const char* const kItemFields[] = {"caption", "onSelect", "separatorBefore", "enabled", "visible"};

Value ContextMenuItemCtor(CallArgs& c) {
    Machine& m = c.m;
    const Value defaults[] = {Value(), Value(), Value(false), Value(true), Value(true)};
    for (size_t i = 0; i < 5; ++i)
        m.Set(c.thisValue, m.Intern(kItemFields[i]),
              c.Arg(i).IsUndefined() ? defaults[i] : c.Arg(i));
    return Value();
}

Value ContextMenuItemCopy(CallArgs& c) {
    Machine& m = c.m;
    std::vector<Value> args;
    for (const char* n : kItemFields)
        args.push_back(m.Get(c.thisValue, m.Intern(n)));
    return m.Construct(m.Get(Value(m.Global()), m.Intern("ContextMenuItem")), args);
}

// ---- FileReference, FileReferenceList ------------------------------------------

Value FileReferenceCtor(CallArgs& c) {
    InitBroadcaster(c.m, c.thisValue);
    return Value();
}

// A list of file types as browse takes it: objects with a description and
// extensions, none empty.
bool ValidTypeList(Machine& m, const Value& list) {
    if (list.IsUndefined()) return true;
    Object* o = list.ToObjectOrNull();
    if (!o || o->Kind() != ObjectKind::Array) return false;
    int64_t length = LengthOf(m, list);
    if (length == 0) return false;
    for (int64_t i = 0; i < length; ++i) {
        m.Charge(1);
        Value type = m.Get(list, m.Intern(std::to_string(i)));
        for (const char* field : {"description", "extension"}) {
            Value v = m.Get(type, m.Intern(field));
            if (v.IsNullish() || m.ToString(v).Empty()) return false;
        }
    }
    return true;
}

// The dialog a call would open: the user cancels it, after the frame's
// scripts.
void CancelDialog(Machine& m, const Value& self) {
    m.Defer([&m, self] { Broadcast(m, self, "onCancel", {self}); });
}

Value FileReferenceBrowse(CallArgs& c) {
    if (!ValidTypeList(c.m, c.Arg(0))) return Value(false);
    CancelDialog(c.m, c.thisValue);
    return Value(true);
}

// download names a file to save the URL's data as: asked by a dialog.
Value FileReferenceDownload(CallArgs& c) {
    if (!c.Arg(0).IsString()) return Value(false);
    std::string_view url = c.Arg(0).AsString().View();
    size_t scheme = url.find("://");
    if (scheme == std::string_view::npos || scheme == 0 || scheme + 3 == url.size())
        return Value(false);
    CancelDialog(c.m, c.thisValue);
    return Value(true);
}

// Only a selected file is sent; none ever is.
Value FileReferenceUpload(CallArgs&) {
    return Value(false);
}

Value Nothing(CallArgs&) {
    return Value();
}

Value False(CallArgs&) {
    return Value(false);
}

Value Null(CallArgs&) {
    return Value::Null();
}

// ---- Camera, Microphone, PrintJob ----------------------------------------------

Value DeviceNames(CallArgs& c) {
    return Value(c.m.NewArray());
}

void InstallDevice(Machine& m, const char* name) {
    Ref<FunctionObject> ctor = m.DefineClass(m.Global(), name, Nothing, nullptr);
    m.Method(ctor.Get(), "get", Null);  // none installed
    ctor->PutAccessor(m.Intern("names"), Value(m.NewNative(DeviceNames)), Value(), prop::kHidden);
}

}  // namespace

void InstallHostClasses(Machine& m) {
    Ref<Object> menu = m.NewObject();
    m.DefineClass(m.Global(), "ContextMenu", ContextMenuCtor, nullptr, menu);
    m.Method(menu.Get(), "copy", ContextMenuCopy);
    m.Method(menu.Get(), "hideBuiltInItems", ContextMenuHideBuiltIn);

    Ref<Object> item = m.NewObject();
    m.DefineClass(m.Global(), "ContextMenuItem", ContextMenuItemCtor, nullptr, item);
    m.Method(item.Get(), "copy", ContextMenuItemCopy);

    Object* net = FlashPackage(m, "net");
    for (const char* name : {"FileReference", "FileReferenceList"}) {
        Ref<Object> p = m.NewObject();
        m.DefineClass(net, name, FileReferenceCtor, nullptr, p);
        m.Method(p.Get(), "browse", FileReferenceBrowse);
        if (std::string_view(name) == "FileReference") {
            m.Method(p.Get(), "download", FileReferenceDownload);
            m.Method(p.Get(), "upload", FileReferenceUpload);
            m.Method(p.Get(), "cancel", Nothing);
        }
    }

    InstallDevice(m, "Camera");
    InstallDevice(m, "Microphone");

    // The print dialog is cancelled: start answers false and nothing prints.
    Ref<Object> print = m.NewObject();
    m.DefineClass(m.Global(), "PrintJob", Nothing, nullptr, print);
    m.Method(print.Get(), "start", False);
    m.Method(print.Get(), "addPage", False);
    m.Method(print.Get(), "send", Nothing);

    Ref<Object> access = m.NewObject();
    m.Global()->Put(m.Intern("Accessibility"), Value(access), prop::kHidden);
    m.Method(access.Get(), "isActive", False);
    m.Method(access.Get(), "updateProperties", Nothing);
    m.Method(access.Get(), "sendEvent", Nothing);

    // No input method edits a saver's text.
    if (Object* system = m.Get(Value(m.Global()), m.Intern("System")).ToObjectOrNull()) {
        Ref<Object> ime = m.NewObject();
        system->Put(m.Intern("IME"), Value(ime), prop::kHidden);
        m.Method(ime.Get(), "getEnabled", False);
        m.Method(ime.Get(), "setEnabled", False);
        m.Method(ime.Get(), "getConversionMode", Nothing);
        m.Method(ime.Get(), "setConversionMode", False);
        m.Method(ime.Get(), "setCompositionString", False);
        m.Method(ime.Get(), "doConversion", False);
        m.Method(ime.Get(), "addListener", Nothing);
        m.Method(ime.Get(), "removeListener", False);
    }

    // The anti-aliasing tables of device text are the text module's own.
    Object* text = FlashPackage(m, "text");
    Ref<FunctionObject> renderer = m.DefineClass(text, "TextRenderer", Nothing, nullptr);
    m.Method(renderer.Get(), "setAdvancedAntialiasingTable", Nothing);
    renderer->Put(m.Intern("maxLevel"), Value(4), prop::kHidden);
    renderer->Put(m.Intern("displayMode"), Value(Str("default")), 0);
}

}  // namespace zel::swf::avm1
