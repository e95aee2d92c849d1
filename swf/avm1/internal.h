// What the machine's own files share (inside the module only).
#pragma once

#include <string_view>

#include "swf/avm1/clip_object.h"
#include "swf/avm1/frame.h"
#include "swf/avm1/machine.h"

namespace zel::swf::avm1 {

// Values one script may hold on the machine's stack.
inline constexpr size_t kMaxStack = 1 << 20;

Str Concat(const Str& a, const Str& b);
Str MovieString(const std::string& bytes, int version);

// What `super` names inside a method: lookups start above the prototype that
// held the method, and calls keep `this`.
class SuperObject final : public Object {
  public:
    SuperObject(Value self, Value proto, Value ctor)
        : Object(ObjectKind::Other),
          thisValue(std::move(self)),
          above(std::move(proto)),
          constructor(std::move(ctor)) {
        SetHasProtoSlot(false);
    }
    Value thisValue;
    Value above;        // the prototype lookups start at
    Value constructor;  // what super() calls
    bool GetSpecial(Machine& m, const Str& name, Value& out) override;
    void Trace(Tracer& t) override {
        Object::Trace(t);
        TraceValue(t, thisValue);
        TraceValue(t, above);
        TraceValue(t, constructor);
    }
    void Clear() override {
        Object::Clear();
        thisValue = Value();
        above = Value();
        constructor = Value();
    }
};

// The library, one part a file.
void InstallObject(Machine& m);
void InstallFunction(Machine& m);
void InstallArray(Machine& m);
void InstallString(Machine& m);
void InstallNumberBoolean(Machine& m);
void InstallMath(Machine& m);
void InstallDate(Machine& m);
void InstallError(Machine& m);
void InstallGlobals(Machine& m);
void InstallMovieClip(Machine& m);
void InstallGeom(Machine& m);
void InstallSystem(Machine& m);
void InstallXml(Machine& m);
void InstallLoadVars(Machine& m);
void InstallSharedObject(Machine& m);
void InstallBroadcaster(Machine& m);
void InstallStageKeyMouse(Machine& m);
// What shows the movie took another size: an unscaled stage tells its
// listeners after the frame's actions.
void StageViewResized(Machine& m);
void InstallColor(Machine& m);
// The display side's classes: TextField and TextFormat, BitmapData.
void InstallText(Machine& m);
void InstallBitmapData(Machine& m);
void InstallDrawing(Machine& m);
void InstallSound(Machine& m);
void InstallButton(Machine& m);
// The tab index of clips (after MovieClip).
void InstallTabIndex(Machine& m);
void InstallFilters(Machine& m);
// blendMode, filters, cacheAsBitmap and opaqueBackground of the display
// classes (after those are installed).
void InstallEffectProperties(Machine& m);
// flash.filters objects and the effects module's filter values.
bool FilterValue(Machine& m, const Value& v, Filter& out);
Value FilterObjectOf(Machine& m, const Filter& f);
// The classes of the player's surroundings (lib_host.cpp, lib_external.cpp,
// lib_net.cpp) and TextField.StyleSheet (lib_stylesheet.cpp, after TextField).
void InstallHostClasses(Machine& m);
void InstallExternal(Machine& m);
void InstallNet(Machine& m);
void InstallStyleSheet(Machine& m);
// Selection (lib_selection.cpp); FocusGone when `t` leaves or hides, which
// takes the focus from it or what it holds.
void InstallSelection(Machine& m);
void InstallTextSnapshot(Machine& m);  // lib_snapshot.cpp
void FocusGone(Machine& m, ActionTarget& t);

// ASnative(n, m): the natives tables of the runtime, as far as movies use them.
Value AsNative(Machine& m, int32_t table, int32_t index);
// Fills the tables from the installed library; ASSetNative and
// ASSetNativeAccessor.
void InstallNativeTable(Machine& m);

// Helpers for natives.
inline Str Name(Machine& m, std::string_view s) {
    return m.Intern(s);
}

}  // namespace zel::swf::avm1
