/*
 * Runs the scripts of a movie and holds what they share: the value stack, the call frames, the
 * heap, the globals and the class prototypes. A timeline's block comes in through Run, which
 * pushes a frame and lets Interpreter work through it inside RunGuarded, where a failing script
 * ends without taking the host along. Functions and natives meet in ExecuteFunction, and property
 * reads and writes go down to LookupWithHolder and SetOf, which may call back into scripts through
 * getters, setters and watchers. version_ follows the code that is running and decides which
 * properties are visible, so whoever changes it must put it back. The host calls BeginFrameStep
 * before the scripts of a frame step, since the step budget is refilled there.
 */
#include "swf/avm1/machine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "swf/avm1/internal.h"
#include "swf/avm1/interpreter.h"

namespace zel::swf::avm1 {
namespace {

// Prototype chains longer than this are cut (a cycle of prototypes ends).
constexpr int kMaxChain = 256;

}  // namespace

Machine::FrameStack::FrameStack() = default;
Machine::FrameStack::~FrameStack() = default;

Str Concat(const Str& a, const Str& b) {
    return Str::Concat(a, b);
}

// ---- Life -------------------------------------------------------------------

Machine::Machine(int swfVersion, MachineHost host, MachineLimits limits)
    : swfVersion_(swfVersion),
      version_(swfVersion),
      host_(std::move(host)),
      limits_(limits),
      heap_(limits.heap),
      stepsLeft_(limits.stepsPerFrame) {
    // Strings count against the memory cap with the heap's cells.
    SetLiveStringCap(limits.heap.maxBytes);
    // Zero stands for "no seed given": the clock then seeds the generator and runs differ. Any
    // other seed repeats the same sequence of random numbers.
    uint64_t seed = host_.randomSeed;
    if (!seed)
        seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    rng_.seed(seed);
    // The names have to be filled in before InstallLibrary runs, because helpers such as
    // DefineClass already put properties under names_.constructor and names_.prototype.
    auto& n = names_;
    n.proto = Intern("__proto__");
    n.prototype = Intern("prototype");
    n.constructor = Intern("constructor");
    n.constructor2 = Intern("__constructor__");
    n.length = Intern("length");
    n.valueOf = Intern("valueOf");
    n.toString = Intern("toString");
    n.resolve = Intern("__resolve");
    n.global = Intern("_global");
    n.root = Intern("_root");
    n.parent = Intern("_parent");
    n.thisName = Intern("this");
    n.super = Intern("super");
    n.level0 = Intern("_level0");
    n.onLoad = Intern("onLoad");
    n.onUnload = Intern("onUnload");
    n.onEnterFrame = Intern("onEnterFrame");
    n.message = Intern("message");
    n.name = Intern("name");
    n.arguments = Intern("arguments");
    n.callee = Intern("callee");
    n.caller = Intern("caller");
    n.undefined = Intern("undefined");
    n.null = Intern("null");
    n.trueName = Intern("true");
    n.falseName = Intern("false");
    n.object = Intern("object");
    n.function = Intern("function");
    n.movieclip = Intern("movieclip");
    n.number = Intern("number");
    n.string = Intern("string");
    n.boolean = Intern("boolean");
    InstallLibrary();
}

// The order matters: flush is a method call that needs the heap, the stack and the frames, so it
// runs before they are emptied. RunGuarded also keeps a failing flush from throwing out of the
// destructor, which would end the process.
Machine::~Machine() {
    // Local shared objects are written when the movie goes, as the runtime
    // writes them.
    for (auto& entry : shared_) {
        auto& so = entry.second;  // a plain name: clang 14 captures no structured bindings
        RunGuarded([&] { CallMethod(so, Intern("flush"), {}); });
    }
    shared_.clear();
    // Display objects may outlive the machine: they let go of their script
    // objects now, while the heap is there.
    for (ClipBinding* b : bindings_)
        b->Abandon();
    bindings_.clear();
    timers_.clear();
    deferred_.clear();
    pollers_.clear();
    localConnections_.clear();
    stack_.clear();
    while (!frames_.empty())
        frames_.pop();
}

// Builds the roots of the object world and then the library on top. objectProto_ and
// functionProto_ have to exist before the first installer, because NewObject and NewNative hand
// them to whatever they make.
void Machine::InstallLibrary() {
    objectProto_ = heap_.New<Object>();
    // The slot is there but holds undefined: a script can read __proto__ on it, and a walk up a
    // prototype chain ends here.
    objectProto_->SetHasProtoSlot(true);
    objectProto_->SetProto(Value());
    functionProto_ = heap_.New<Object>();
    functionProto_->SetProto(Value(objectProto_));
    // The globals have no prototype: _global has no toString, no valueOf.
    global_ = heap_.New<Object>();
    global_->SetHasProtoSlot(false);
    InstallObject(*this);
    InstallFunction(*this);
    InstallArray(*this);
    InstallString(*this);
    InstallNumberBoolean(*this);
    InstallMath(*this);
    InstallDate(*this);
    InstallError(*this);
    InstallGlobals(*this);
    InstallMovieClip(*this);
    InstallGeom(*this);
    InstallSystem(*this);
    InstallXml(*this);
    InstallLoadVars(*this);
    InstallSharedObject(*this);
    InstallBroadcaster(*this);
    InstallStageKeyMouse(*this);
    InstallColor(*this);
    InstallText(*this);
    InstallBitmapData(*this);
    InstallDrawing(*this);
    InstallSound(*this);
    InstallButton(*this);
    InstallTabIndex(*this);
    InstallFilters(*this);
    InstallEffectProperties(*this);
    InstallSelection(*this);
    InstallTextSnapshot(*this);
    InstallHostClasses(*this);
    InstallExternal(*this);
    InstallNet(*this);
    InstallStyleSheet(*this);
    InstallNativeTable(*this);
}

// Gives the decimal name of an index and keeps those below 65536. The table at least doubles when
// it grows: asked for 10 when empty it gets 11 entries, then asked for 11 it gets 22. An empty
// string marks an entry not made yet, which is unambiguous as no number prints as an empty string.
Str Machine::IndexName(size_t i) {
    constexpr size_t kCached = 65536;
    if (i >= kCached) return Str(std::to_string(i));
    if (indexNames_.size() <= i)
        indexNames_.resize(std::min(kCached, std::max(i + 1, indexNames_.size() * 2)));
    Str& s = indexNames_[i];
    if (s.Empty()) s = Str(std::to_string(i));
    return s;
}

// Names over 64 bytes are not kept, and the table is dropped whole once it holds more than 100000.
// Strings handed out earlier stay good, but two results for the same text need not come from one
// entry, so compare them with Str::Equal.
Str Machine::Intern(std::string_view s) {
    if (s.size() > 64) return Str(s);
    auto it = interned_.find(std::string(s));
    if (it != interned_.end()) return it->second;
    if (interned_.size() > 100000) interned_.clear();
    Str str(s);
    interned_.emplace(std::string(s), str);
    return str;
}

// Null for a name that DefineClass has not registered. The map holds the prototype itself, so a
// script that assigns a new `prototype` to a class does not change what is found here.
Object* Machine::Prototype(std::string_view className) {
    auto it = prototypes_.find(std::string(className));
    return it == prototypes_.end() ? nullptr : it->second.Get();
}

// ---- Running scripts ----------------------------------------------------------

void Machine::Attach(ScriptStage& stage) {
    // Just the address is kept, so the stage must outlive its use here; BeginFrameStep asks it for
    // the frame rate.
    stage_ = &stage;
}

void Machine::ViewResized() {
    StageViewResized(*this);
}

// One Program per block, found by the address of its bytes and rebuilt when the size at that
// address differs. The program views the bytes without owning them, so they must stay in place
// while it is used. A hit keeps the version of the first call, which is why RunTopLevel gives its
// frame the version directly.
Program* Machine::ProgramFor(std::span<const uint8_t> block, int version) {
    auto& p = programs_[block.data()];
    if (!p || p->code.size() != block.size()) {
        p = std::make_unique<Program>();
        p->code = block;
        p->version = version;
    }
    return p.get();
}

constexpr const char* kRecursionText =
    "256 levels of recursion were exceeded in one action list. This is probably an infinite "
    "loop. Further execution of actions has been disabled in this movie.";

// The wall between scripts and host: aborts, uncaught script exceptions, overlong strings and an
// exhausted heap end the script here and the caller goes on. Exceptions of other types pass
// through.
void Machine::RunGuarded(const std::function<void()>& f) {
    ranScripts_ = true;
    try {
        f();
    } catch (ScriptAbort& a) {
        ++aborted_;
        // Stays set until the next BeginFrameStep, while aborted_ keeps counting over the life of
        // the machine.
        abortedThisFrame_ = true;
        if (a.why == ScriptAbort::Why::Recursion) {
            // As the runtime does, no script of this movie runs again (its
            // frames still play).
            disabled_ = true;
            // The runtime's words, for the host's log: the movie's traces
            // do not get them.
            Notice(kRecursionText);
        } else if (a.why == ScriptAbort::Why::Nesting) {
            // Unlike a spent budget or full memory, this is final for the movie: Run returns at
            // once when disabled_ is set, and BeginFrameStep stops polling.
            disabled_ = true;
            Notice("a script nested without end (recursion); the movie's scripts are disabled");
        } else if (a.why == ScriptAbort::Why::Steps) {
            // Scripts stay enabled, but the budget remains below zero, so the next Charge in this
            // frame step throws again, even for 0 steps. BeginFrameStep ends that state.
            Notice("a script ran past its frame's budget and was stopped");
        } else {
            Notice("a script ran out of memory and was stopped");
        }
    } catch (ScriptThrow& t) {
        // Uncaught: the runtime reports it and the script ends.
        Value v = std::move(t.value);
        std::string text;
        // Turning the value into text can run the script's own toString, which may fail in turn.
        // The inner catch then leaves the text empty, and the warning is still written.
        try {
            Object* o = v.ToObjectOrNull();
            if (o && Has(o, names_.message) && o->Kind() == ObjectKind::Object &&
                Has(o, Intern("name"))) {
                text = ToString(v).String();
            } else {
                text = ToString(v).String();
            }
        } catch (...) {
        }
        TraceLine("Warning: Uncaught exception, " + text);
    } catch (StringTooLong&) {
        ++aborted_;
    } catch (HeapExhausted&) {
        ++aborted_;
    }
    // Whatever was left on the frames goes (an abort unwinds them all).
    while (frames_.size() > 0 && callDepth_ == 0)
        frames_.pop();
}

// Runs a timeline's block to its end in a frame without a callee. That missing callee is what
// Activation and PopFrame go by to tell timeline code from a function.
void Machine::RunTopLevel(std::span<const uint8_t> block, ActionTarget& target, Object* thisObject,
                          std::span<const Value> args) {
    (void)args;
    int version = target.SwfVersion();
    Program* prog = ProgramFor(block, version);
    ranScripts_ = true;
    ClipObject* clip = BindingObject(&target);
    RunGuarded([&] {
        Frame& f = frames_.push();
        f.program = prog;
        f.pc = 0;
        f.start = 0;
        f.end = static_cast<uint32_t>(block.size());
        f.version = version;
        f.target = clip;
        f.original = clip;
        f.clipLive = ClipOnStage(clip);
        // Without an object of its own the block runs with the clip as `this`.
        f.thisValue = thisObject ? Value(thisObject) : Value(clip);
        // Two links: names are sought on the clip first, then among the globals. There is no local
        // scope in timeline code.
        f.scope = NewScope(Scope::Kind::Target, Value(clip),
                           NewScope(Scope::Kind::Global, Value(global_), nullptr));
        f.registers.assign(4, Value());
        // A base of 0 lets the block reach values that earlier blocks of the same frame step left
        // on the stack; PopFrame leaves them there for frames without a callee.
        f.stackBase = 0;
        // Marks a frame entered from C++ with an Interpreter run of its own, as ExecuteFunction
        // does too. ConstructAction pushes its frame without the mark and starts no new run.
        f.boundary = true;
        int saved = version_;
        version_ = version;
        ++callDepth_;
        // A destructor does this so that it also happens when the script throws. It runs before
        // the handlers in RunGuarded, so callDepth_ is back at 0 for an outermost script and the
        // leftover frames can be popped there.
        struct Restore {
            Machine& m;
            int v;
            ~Restore() {
                --m.callDepth_;
                m.version_ = v;
            }
        } restore{*this, saved};
        Interpreter(*this).Run(frames_.size() - 1);
    });
}

// Empty blocks and disabled movies do nothing. The heap gets its chance to collect once the block
// is done.
void Machine::Run(std::span<const uint8_t> block, ActionTarget& target) {
    if (block.empty() || disabled_) return;
    RunTopLevel(block, target, nullptr);
    heap_.MaybeCollect();
}

void Machine::BeginFrameStep() {
    // The budget is set anew, not added to: steps left over are lost, and an overdrawn budget is
    // forgiven.
    stepsLeft_ = limits_.stepsPerFrame;
    abortedThisFrame_ = false;
    // The stack lives through the scripts of one frame step only.
    if (callDepth_ == 0) stack_.clear();
    // Script time moves by one frame's length in milliseconds: 40 at 25 frames a second. Without a
    // stage, or with a rate of 0, it is 12 frames a second, about 83.3. Now reads this when the
    // host has no clock.
    framesTime_ += stage_ && stage_->FrameRate() > 0 ? 1000.0 / stage_->FrameRate() : 1000.0 / 12;
    if (!pollers_.empty() && !disabled_) {
        // The list is moved out first because a poll may register new ones. Those land in pollers_
        // and are first asked in the next frame step; a poll that returns true is kept for then as
        // well.
        auto polls = std::move(pollers_);
        pollers_.clear();
        for (auto& poll : polls)
            if (poll()) pollers_.push_back(std::move(poll));
    }
}

// Spends steps from the frame's budget and aborts when it goes below zero. Landing on zero exactly
// still passes: with 100 left, Charge(100) returns and a following Charge(1) throws.
void Machine::Charge(int64_t n) {
    stepsLeft_ -= n;
    if (stepsLeft_ < 0) throw ScriptAbort{ScriptAbort::Why::Steps};
}

// ---- Frames ---------------------------------------------------------------------

Machine::Frame* Machine::TopFrame() {
    return frames_.empty() ? nullptr : &frames_.back();
}

// Stack(0) is the top value. The caller must know that more than fromTop values are there, since
// the unsigned subtraction would wrap.
Value& Machine::Stack(size_t fromTop) {
    return stack_[stack_.size() - 1 - fromTop];
}

Object* Machine::CurrentCallee() const {
    return frames_.empty() ? nullptr : frames_.back().callee.Get();
}

// Can be null even while a script runs: the frame may have no target, or its clip may no longer
// resolve to one.
ActionTarget* Machine::CurrentTarget() const {
    if (frames_.empty()) return nullptr;
    const Frame& f = frames_.back();
    return f.target ? f.target->Resolve(const_cast<Machine&>(*this)) : nullptr;
}

// Takes a call's arguments off the stack: the count lies on top, below it the first argument, then
// the second and so on. It does not reach below the frame's stackBase, so a wrong count cannot eat
// the caller's values.
void Machine::PopArgs(ArgList& out) {
    size_t base = frames_.empty() ? 0 : frames_.back().stackBase;
    auto pop = [&]() -> Value {
        if (stack_.size() <= base) return Value();
        Value v = std::move(stack_.back());
        stack_.pop_back();
        return v;
    };
    double n = ToNumber(pop());
    // Negative counts, NaN and infinity become 0, fractions are cut (2.7 gives 2), and more than a
    // million is held to a million.
    size_t count = n > 0 && std::isfinite(n) ? static_cast<size_t>(std::min(n, 1e6)) : 0;
    // Arguments beyond what the stack holds are undefined; each costs a step.
    Charge(static_cast<int64_t>(count));
    // Making room comes after Charge, so a count the budget cannot pay for aborts before memory is
    // taken. Entries that the loop below does not reach stay undefined.
    std::span<Value> args = out.Resize(count);
    for (size_t i = 0; i < count && stack_.size() > base; ++i)
        args[i] = pop();
}

void Machine::PushLegacyBool(bool b) {
    stack_.emplace_back(b);
}

Ref<Scope> Machine::NewScope(Scope::Kind k, Value obj, Ref<Scope> parent) {
    return heap_.New<Scope>(k, std::move(obj), std::move(parent));
}

Object* Machine::Activation(Frame& f) {
    // A second call returns the same object, so callers may ask freely. For timeline code the
    // answer is null, and callers have to expect that.
    if (f.activation || !f.callee) return f.activation.Get();
    Ref<Object> act = heap_.New<Object>(ObjectKind::Activation);
    act->SetHasProtoSlot(false);
    f.activation = act;
    // Only code that held no `with` gets here (With makes it first), so the
    // locals go on top of the chain the call began with.
    f.scope = NewScope(Scope::Kind::Local, Value(act), std::move(f.scope));
    return act.Get();
}

// Makes the function value for a definition met while frame f runs. What the body will need later
// is taken from f now: its program, scope, constant pool and target clip. A version 4 frame still
// yields a version 5 function.
Ref<FunctionObject> Machine::NewScriptFunction(Frame& f, const FunctionInfo& info, bool two,
                                               uint32_t start, uint32_t end) {
    Ref<FunctionObject> fn = heap_.New<FunctionObject>();
    fn->SetProto(Value(functionProto_));
    fn->program = f.program;
    fn->codeStart = start;
    fn->codeEnd = end;
    fn->isFunction2 = two;
    fn->name = info.name;
    fn->params = info.params;
    fn->registerCount = info.header.registerCount;
    fn->flags = info.header.flags;
    if (two) {
        using namespace function_flags;
        // True for a name that is neither suppressed nor given a register, and so has to be a
        // named local from the first instruction.
        auto kept = [&](uint16_t suppress, uint16_t preload) {
            return !(fn->flags & suppress) && !(fn->flags & preload);
        };
        bool namedParam = false;
        // Register 0 means that the parameter is passed by name, so it needs the activation object
        // too.
        for (const auto& p : fn->params)
            namedParam = namedParam || p.first == 0;
        // Has to mirror PushScriptFrame: wherever that writes through `act` for such a function,
        // this must be true, or `act` is null there. Plain functions skip this block and put their
        // locals unconditionally, so they rely on the field being true from the start.
        fn->eagerActivation = kept(kSuppressThis, kPreloadThis) ||
                              kept(kSuppressArguments, kPreloadArguments) ||
                              kept(kSuppressSuper, kPreloadSuper) || namedParam;
    }
    // Functions came with SWF 5: their code follows its rules at least.
    fn->version = std::max(f.version, 5);
    fn->scope = f.scope;
    if (f.pool) fn->constantPool = *f.pool;
    // PushScriptFrame uses this clip as the target from version 6 on, wherever the function is
    // called from.
    fn->baseClip = f.target ? Value(f.target) : Value();
    // Each function gets a prototype object of its own whose `constructor` points back, so `new`
    // works on any of them. Neither link shows up in enumeration.
    Ref<Object> proto = NewObject();
    proto->Put(names_.constructor, Value(fn), prop::kDontEnum);
    fn->Put(names_.prototype, Value(proto), prop::kDontEnum | prop::kDontDelete);
    return fn;
}

Ref<Object> Machine::NewObjectForConstructor(FunctionObject* f) {
    Ref<Object> o = heap_.New<Object>();
    // Read like any property, so a prototype the script has assigned counts, and a getter may run.
    // If the value is no object, the new object has no chain to search.
    Value proto = GetOf(f, names_.prototype, Value(f));
    o->SetProto(proto);
    // Which constructor made it (instanceof of SWF 5, super()).
    o->Put(names_.constructor2, Value(f), prop::kDontEnum);
    // version_ is still that of the calling code here, since the constructor's frame has not been
    // pushed.
    if (version_ < 7) o->Put(names_.constructor, Value(f), prop::kDontEnum);
    return o;
}

void Machine::PushScriptFrame(FunctionObject* fn, const Value& thisValue,
                              std::span<const Value> args, const Value& superValue, bool construct,
                              bool boundary) {
    // Tested before the push, so function frames do not take the stack past the limit: with a
    // limit of 256 the 256th frame still goes on and the next call aborts. The timeline's frame
    // counts as one of them.
    if (static_cast<int>(frames_.size()) >= limits_.maxCallDepth)
        throw ScriptAbort{ScriptAbort::Why::Recursion};
    Frame& f = frames_.push();
    f.program = const_cast<Program*>(fn->program);
    f.start = static_cast<uint32_t>(fn->codeStart);
    f.end = static_cast<uint32_t>(fn->codeEnd);
    f.pc = f.start;
    f.version = fn->version;
    f.callee = fn;
    f.construct = construct;
    f.boundary = boundary;
    // The arguments are already off the stack, so what lies below this mark belongs to the caller.
    // PopArgs stops at it and PopFrame cuts back to it.
    f.stackBase = stack_.size();
    // Points into the function object, which stays alive because the frame holds it as its callee.
    f.pool = &fn->constantPool;
    f.thisValue = thisValue;
    f.superValue = superValue;
    version_ = f.version;

    // The timeline the code acts on: from SWF 6 the one that defined the
    // function; before, `this` when it is a clip.
    ClipObject* target = nullptr;
    ClipObject* thisClip = nullptr;
    ClipObject* base = nullptr;
    if (Object* t = thisValue.ToObjectOrNull(); t && t->Kind() == ObjectKind::Clip)
        thisClip = static_cast<ClipObject*>(t);
    if (Object* b = fn->baseClip.ToObjectOrNull(); b && b->Kind() == ObjectKind::Clip)
        base = static_cast<ClipObject*>(b);
    // A defining clip that no longer resolves counts as none, so the choice below moves on to
    // `this`.
    if (base && !base->Resolve(*this)) base = nullptr;
    target = fn->version >= 6 ? (base ? base : thisClip) : (thisClip ? thisClip : base);
    // With neither clip the function acts on its caller's target. Its own frame is already on top,
    // so the caller's is the one at size - 2.
    if (!target && frames_.size() >= 2) target = frames_[frames_.size() - 2].target.Get();
    f.target = target;
    f.original = target;
    f.clipLive = ClipOnStage(target);

    Ref<Scope> chain = fn->scope;
    if (fn->version < 6 || !chain) {
        // SWF 5 functions close over nothing: the clip and the globals.
        chain = NewScope(Scope::Kind::Target, target ? Value(target) : Value(),
                         NewScope(Scope::Kind::Global, Value(global_), nullptr));
    }
    f.scope = std::move(chain);
    // A function whose entry puts nothing among its locals gets them only
    // if its code asks (DefineLocal, a nested function, with).
    Object* act = fn->eagerActivation ? Activation(f) : nullptr;

    // `arguments`.
    auto makeArguments = [&] {
        // The array gets its own copies of the arguments: writing to `arguments` does not change
        // the parameters, nor the other way round.
        Ref<ArrayObject> a = NewArray(std::vector<Value>(args.begin(), args.end()));
        a->Put(names_.callee, Value(fn), prop::kDontEnum);
        // Null when the call comes from timeline code, whose frame has no callee.
        Object* caller = frames_.size() >= 2 ? frames_[frames_.size() - 2].callee.Get() : nullptr;
        a->Put(names_.caller, caller ? Value(caller) : Value::Null(), prop::kDontEnum);
        return a;
    };
    // Plain functions get four registers and find everything by name: `arguments`, `this`, `super`
    // from version 6, and the parameters. A parameter without an argument is undefined; surplus
    // arguments are seen through `arguments` alone.
    if (!fn->isFunction2) {
        f.registers.assign(4, Value());
        act->Put(names_.arguments, Value(makeArguments()));
        act->Put(names_.thisName, thisValue);
        if (fn->version >= 6 && !superValue.IsUndefined()) act->Put(names_.super, superValue);
        for (size_t i = 0; i < fn->params.size(); ++i)
            act->Put(fn->params[i].second, i < args.size() ? args[i] : Value());
        return;
    }
    using namespace function_flags;
    // At least one, so that register 0 exists even if the function declares none.
    f.registers.assign(std::max<size_t>(fn->registerCount, 1), Value());
    // Preloads fill registers from 1 up in a fixed order: this, arguments, super, _root, _parent,
    // _global. With this, super and _global asked for, they land in 1, 2 and 3.
    size_t r = 1;
    // A register past the declared count is not written but still counted, which keeps the
    // numbering of the rest.
    auto preload = [&](Value v) {
        if (r < f.registers.size()) f.registers[r] = std::move(v);
        ++r;
    };
    // Preloaded and suppressed too: the register is taken but stays empty
    // for this and super (arguments are loaded all the same).
    if (fn->flags & kPreloadThis) preload(fn->flags & kSuppressThis ? Value() : thisValue);
    if (!(fn->flags & kSuppressThis) && !(fn->flags & kPreloadThis))
        act->Put(names_.thisName, thisValue);
    if (fn->flags & kPreloadArguments)
        preload(Value(makeArguments()));
    else if (!(fn->flags & kSuppressArguments))
        act->Put(names_.arguments, Value(makeArguments()));
    if (fn->flags & kPreloadSuper)
        preload(fn->flags & kSuppressSuper ? Value() : superValue);
    else if (!(fn->flags & kSuppressSuper))
        act->Put(names_.super, superValue);
    if (fn->flags & kPreloadRoot) {
        ActionTarget* t = target ? target->Resolve(*this) : nullptr;
        preload(t ? ClipValue(RootOf(t)) : Value());
    }
    if (fn->flags & kPreloadParent) {
        ActionTarget* t = target ? target->Resolve(*this) : nullptr;
        // A clip without a parent takes no register: the next goes there.
        if (ActionTarget* p = t ? t->Parent() : nullptr) preload(ClipValue(p));
    }
    // Its number depends on the steps before: with this, _parent and _global asked for it is
    // register 3, but on a clip without a parent it is 2.
    if (fn->flags & kPreloadGlobal) preload(Value(global_));
    // Parameters are placed last, so one that shares a register with a preload wins.
    for (size_t i = 0; i < fn->params.size(); ++i) {
        Value v = i < args.size() ? args[i] : Value();
        uint8_t reg = fn->params[i].first;
        // Parameters with a register live there and not among the named locals; those with
        // register 0 go by name. A number beyond the declared count stores nothing.
        if (reg != 0 && reg < f.registers.size())
            f.registers[reg] = std::move(v);
        else if (reg == 0)
            act->Put(fn->params[i].second, std::move(v));
    }
}

void Machine::PopFrame() {
    // Everything a function left above its base is cut off here, so its result must have been
    // taken from the stack before this call.
    Frame& f = frames_.back();
    // What a function leaves goes with it; what a frame's script leaves
    // stays for the next script of the frame step.
    if (f.callee && stack_.size() > f.stackBase) stack_.resize(f.stackBase);
    frames_.pop();
    // Goes back to the caller's version, or to the movie's when no frame is left.
    version_ = frames_.empty() ? swfVersion_ : frames_.back().version;
}

Value Machine::ExecuteFunction(FunctionObject* f, const Value& thisValue,
                               std::span<const Value> args, const Value& superValue,
                               bool construct) {
    // Script functions count against the runtime's depth as their frames
    // are pushed; natives are no level of their own, but what they nest on
    // the C++ stack stays bounded too (a native and a function each level).
    if (callDepth_ >= 2 * limits_.maxCallDepth + 16) throw ScriptAbort{ScriptAbort::Why::Nesting};
    // Raised after the check has passed, so that its throw leaves the count balanced. With a
    // maxCallDepth of 256 the check lets 528 nested calls through.
    ++callDepth_;
    // Undoes the depth and the version on each way out, exceptions included, so a caught script
    // error leaves neither changed.
    struct Depth {
        Machine& m;
        int version;
        ~Depth() {
            --m.callDepth_;
            m.version_ = version;
        }
    } depth{*this, version_};
    if (f->IsNative()) {
        // A native gets no frame: CurrentCallee, CurrentTarget and version_ still describe the
        // script that called it. What it needs about its own call is in CallArgs.
        CallArgs c{*this, thisValue, args, f, superValue};
        if (construct && f->constructor) return f->constructor(c);
        return f->native(c);
    }
    PushScriptFrame(f, thisValue, args, superValue, construct, true);
    version_ = f->version;
    // Runs the new frame to its end on the C++ stack and returns its value. The index is that of
    // the frame just pushed.
    return Interpreter(*this).Run(frames_.size() - 1);
}

// Calling something that is no function quietly gives undefined; nothing is thrown. The function
// gets no `super`.
Value Machine::Call(const Value& fn, const Value& thisValue, std::span<const Value> args) {
    Object* o = fn.ToObjectOrNull();
    if (!o || !o->IsFunction()) return Value();
    return ExecuteFunction(static_cast<FunctionObject*>(o), thisValue, args, Value(), false);
}

// Finds a method by name and calls it from C++. A missing method or a null or undefined object
// gives undefined, so callers need not test first. For a primitive, a getter on the way sees the
// plain value while the method gets the box as `this`.
Value Machine::CallMethod(const Value& obj, const Str& name, std::span<const Value> args) {
    Ref<Object> o = ToObject(obj);
    if (!o) return Value();
    Value fn;
    Object* holder = nullptr;
    if (!LookupWithHolder(o.Get(), name, obj, fn, holder)) return Value();
    Object* f = fn.ToObjectOrNull();
    if (!f || !f->IsFunction()) return Value();
    Value self = obj.IsObject() ? obj : Value(o);
    return ExecuteFunction(static_cast<FunctionObject*>(f), self, args, SuperFor(self, holder),
                           false);
}

// Makes the `super` for a method found on `holder`. After B extends A, a method on B.prototype has
// A.prototype above it, and the __constructor__ that Extends stored there is A, so super() calls
// A. Below version 6, or without a holder, it is undefined.
Value Machine::SuperFor(const Value& thisValue, Object* holder) {
    if (!holder || version_ < 6) return Value();
    Value above = holder->Proto();
    Value ctor;
    if (Property* p = holder->FindOwn(names_.constructor2, false)) ctor = p->value;
    // Prototypes that were not set up by Extends or `new` carry no __constructor__; then the
    // `constructor` seen from the prototype above is taken.
    if (ctor.IsUndefined()) {
        if (Object* a = above.ToObjectOrNull()) {
            Value c;
            if (Lookup(a, names_.constructor, Value(a), c)) ctor = c;
        }
    }
    return Value(heap_.New<SuperObject>(thisValue, above, ctor));
}

// Creates an object from C++ and runs to the end before it returns; ConstructAction is the form
// for running script code. A value that is no function gives undefined.
Value Machine::Construct(const Value& ctor, std::span<const Value> args) {
    Object* o = ctor.ToObjectOrNull();
    if (!o || !o->IsFunction()) return Value();
    auto* f = static_cast<FunctionObject*>(o);
    if (f->IsNative()) {
        if (f->constructor) {
            // The native makes its own object (Array, Date, boxed primitives).
            return ExecuteFunction(f, Value(), args, Value(), true);
        }
        Ref<Object> obj = NewObjectForConstructor(f);
        Value self(obj);
        Value r = ExecuteFunction(f, self, args, Value(), false);
        // A native without a constructor entry may return an object in place of the one prepared.
        // Script constructors have no such choice: their result is dropped below.
        return r.IsObject() ? r : self;
    }
    Ref<Object> obj = NewObjectForConstructor(f);
    Value self(obj);
    Value super = SuperFor(self, obj->ProtoObject());
    ExecuteFunction(f, self, args, super, true);
    return self;
}

// Carries out a method call from script code. The outcome goes to the value stack or into a newly
// pushed frame, which is why nothing is returned.
void Machine::CallMethodAction(Frame& f, const Value& obj, const Value& nameValue,
                               std::span<const Value> args, bool construct) {
    Interpreter in(*this);
    // A name that converts to the empty string calls the value itself.
    Str name;
    bool noName = nameValue.IsUndefined();
    if (!noName) {
        name = ToString(nameValue);
        noName = name.Empty();
    }
    Object* sup = obj.ToObjectOrNull();
    // Kind Other is no proof of a `super` object, so the cast decides.
    if (sup && sup->Kind() == ObjectKind::Other && dynamic_cast<SuperObject*>(sup)) {
        auto* s = static_cast<SuperObject*>(sup);
        Value fn;
        Object* holder = nullptr;
        // super(...) calls the constructor above, super.name(...) a method sought from the
        // prototype above. In both, `this` stays the object of the calling method.
        if (noName) {
            fn = s->constructor;
            Object* above = s->above.ToObjectOrNull();
            holder = above;
        } else if (Object* above = s->above.ToObjectOrNull()) {
            LookupWithHolder(above, name, s->thisValue, fn, holder);
        }
        // The new `super` starts from where the method was found, so each level climbs further.
        // With C over B over A, super.f() from C found on B.prototype gets a `super` that begins
        // at A.prototype; starting from `this` again would call B's method forever.
        Value super = SuperFor(s->thisValue, holder);
        in.CallValue(f, fn, s->thisValue, args, false, super);
        return;
    }
    if (noName) {
        if (construct) {
            ConstructAction(f, obj, args);
            return;
        }
        in.CallValue(f, obj, Value(), args, false, Value());
        return;
    }
    if (obj.IsNullish()) {
        // The script expects a value from the call even when it fails, so undefined is pushed on
        // this and the other failing paths.
        stack_.emplace_back();
        return;
    }
    Ref<Object> o = ToObject(obj);
    Value fn;
    Object* holder = nullptr;
    if (!o || !LookupWithHolder(o.Get(), name, obj, fn, holder)) {
        stack_.emplace_back();
        return;
    }
    if (construct) {
        ConstructAction(f, fn, args);
        return;
    }
    // `super` is the prototype above this's own, wherever the method was.
    Value self = obj.IsObject() ? obj : Value(o);
    (void)holder;
    in.CallValue(f, fn, self, args, false, SuperFor(self, o->ProtoObject()));
}

// Carries out `new` from script code. Natives finish at once and push their object; a script
// constructor merely gets its frame here.
void Machine::ConstructAction(Frame& f, const Value& ctor, std::span<const Value> args) {
    Object* o = ctor.ToObjectOrNull();
    if (!o || !o->IsFunction()) {
        stack_.emplace_back();
        return;
    }
    auto* fn = static_cast<FunctionObject*>(o);
    if (fn->IsNative()) {
        stack_.push_back(Construct(ctor, args));
        return;
    }
    Ref<Object> obj = NewObjectForConstructor(fn);
    Value self(obj);
    Value super = SuperFor(self, obj->ProtoObject());
    (void)f;
    // The frame is no boundary: the interpreter loop already running continues into it, so nested
    // `new` does not deepen the C++ stack. The frame keeps the new object as its `this`.
    PushScriptFrame(fn, self, args, super, true, false);
    version_ = fn->version;
}

[[noreturn]] void Machine::Throw(Value v) {
    throw ScriptThrow{std::move(v)};
}

// Tests the prototypes above the object, not the object itself. A chain that loops is given up
// after 256 steps and counts as "no".
bool Machine::InstanceOf(const Value& objValue, const Value& ctorValue) {
    Object* obj = objValue.ToObjectOrNull();
    Object* ctor = ctorValue.ToObjectOrNull();
    if (!obj || !ctor) return false;
    Value protoValue = GetOf(ctor, names_.prototype, ctorValue);
    Object* proto = protoValue.ToObjectOrNull();
    if (!proto) return false;
    int n = 0;
    for (Object* p = obj->ProtoObject(); p && n < kMaxChain; p = p->ProtoObject(), ++n) {
        if (p == proto) return true;
        // Interfaces (implements) of each prototype on the way.
        for (const Value& i : p->Interfaces()) {
            Object* io = i.ToObjectOrNull();
            if (!io) continue;
            if (io == ctor) return true;
            // An interface may have interfaces of its own, listed on its prototype. They are
            // followed one level deep.
            Value ip = GetOf(io, names_.prototype, i);
            if (Object* ipo = ip.ToObjectOrNull()) {
                for (const Value& j : ipo->Interfaces())
                    if (j.ToObjectOrNull() == ctor) return true;
            }
        }
    }
    return false;
}

// Puts a fresh prototype between the classes: sub.prototype is new, and its __proto__ is
// super.prototype. What was on the old prototype of sub is no longer reached, so methods have to
// be added after this. SuperFor reads the __constructor__ stored here.
void Machine::Extends(const Value& sub, const Value& super) {
    Object* s = sub.ToObjectOrNull();
    Object* p = super.ToObjectOrNull();
    if (!s || !p) return;
    Value superProto = GetOf(p, names_.prototype, super);
    Ref<Object> proto = heap_.New<Object>();
    proto->SetProto(superProto);
    proto->Put(names_.constructor2, super, prop::kDontEnum);
    SetOf(s, names_.prototype, Value(proto), sub);
}

// Replaces the list of interfaces on the current prototype. It has to follow Extends, which puts a
// new prototype with no interfaces in place.
void Machine::Implements(const Value& ctor, std::vector<Value> ifaces) {
    Object* c = ctor.ToObjectOrNull();
    if (!c) return;
    Object* proto = GetOf(c, names_.prototype, ctor).ToObjectOrNull();
    if (!proto) return;
    proto->Interfaces() = std::move(ifaces);
}

// ---- Objects ----------------------------------------------------------------

Ref<Object> Machine::NewObject() {
    Ref<Object> o = heap_.New<Object>();
    o->SetProto(Value(objectProto_));
    return o;
}

// A null proto gives an object without a chain, not one under objectProto_.
Ref<Object> Machine::NewObject(Object* proto) {
    Ref<Object> o = heap_.New<Object>();
    o->SetProto(proto ? Value(proto) : Value());
    return o;
}

Ref<ArrayObject> Machine::NewArray() {
    Ref<ArrayObject> a = heap_.New<ArrayObject>();
    a->SetProto(Value(arrayProto_));
    return a;
}

Ref<ArrayObject> Machine::NewArray(std::vector<Value> elements) {
    Ref<ArrayObject> a = NewArray();
    a->Assign(*this, std::move(elements));
    return a;
}

// A null `constructor` means that Construct prepares the object and passes it as `this`; otherwise
// the native makes its own.
Ref<FunctionObject> Machine::NewNative(NativeFn fn, NativeFn constructor, int32_t id) {
    Ref<FunctionObject> f = heap_.New<FunctionObject>();
    f->SetProto(Value(functionProto_));
    f->native = fn;
    f->constructor = constructor;
    f->nativeId = id;
    f->version = swfVersion_;
    return f;
}

Ref<FunctionObject> Machine::Method(Object* on, std::string_view name, NativeFn fn, uint16_t flags,
                                    int32_t id) {
    Ref<FunctionObject> f = NewNative(fn, nullptr, id);
    on->Put(Intern(name), Value(f), flags);
    return f;
}

// Ties constructor and prototype to each other and registers the prototype under the name. With a
// null `where` no script-visible name is made, but Prototype still finds it. Registering a name
// again replaces the earlier prototype.
Ref<FunctionObject> Machine::DefineClass(Object* where, std::string_view name, NativeFn call,
                                         NativeFn construct, Ref<Object> proto, uint16_t flags) {
    Ref<FunctionObject> ctor = NewNative(call, construct);
    if (!proto) proto = NewObject();
    proto->Put(names_.constructor, Value(ctor), prop::kHidden);
    ctor->Put(names_.prototype, Value(proto), prop::kHidden);
    if (where) where->Put(Intern(name), Value(ctor), flags);
    prototypes_[std::string(name)] = proto;
    return ctor;
}

// Objects come back as they are, null and undefined give a null reference. A primitive gets a new
// box at each call, so a property put on one box is not seen on the next.
Ref<Object> Machine::ToObject(const Value& v) {
    switch (v.GetType()) {
        case Type::Object:
            return Ref<Object>(v.AsObject());
        case Type::String: {
            Ref<Object> o = heap_.New<PrimitiveObject>(ObjectKind::String, v);
            o->SetProto(Value(Prototype("String")));
            // A String object's length is a property of its own.
            o->Put(names_.length, Value(static_cast<double>(v.AsString().Units())),
                   prop::kDontEnum | prop::kDontDelete);
            return o;
        }
        case Type::Number: {
            Ref<Object> o = heap_.New<PrimitiveObject>(ObjectKind::Number, v);
            o->SetProto(Value(Prototype("Number")));
            return o;
        }
        case Type::Boolean: {
            Ref<Object> o = heap_.New<PrimitiveObject>(ObjectKind::Boolean, v);
            o->SetProto(Value(Prototype("Boolean")));
            return o;
        }
        default:
            return nullptr;
    }
}

// ---- Properties ----------------------------------------------------------------

bool Machine::LookupWithHolder(Object* o, const Str& name, const Value& thisValue, Value& out,
                               Object*& holder) {
    // Finds a property on the object or up its chain and reports who held it, which SuperFor
    // needs. Getters get thisValue, the object first asked, however far up they are found.
    bool cs = CaseSensitive();
    int n = 0;
    // __proto__ itself.
    if (Str::Equal(name, names_.proto, cs)) {
        if (!o->HasProtoSlot() || !prop::VisibleIn(o->ProtoFlags(), version_)) {
            // Falls through to a table entry of that name, if any.
        } else {
            out = o->Proto();
            holder = o;
            return true;
        }
    }
    for (Object* p = o; p && n < kMaxChain; p = p->ProtoObject(), ++n) {
        // A property hidden from the running version does not end the search: the same name
        // further up can still be found.
        if (Property* prop = p->FindOwn(name, cs); prop && prop::VisibleIn(prop->flags, version_)) {
            holder = p;
            if (prop->accessor) {
                // Past the accessors' depth the stored value is read.
                if (AccessorTooDeep(p, name)) {
                    out = prop->value;
                    return true;
                }
                out = CallAccessor(prop->accessor->getter, thisValue, nullptr, {}, p, &name);
                return true;
            }
            out = prop->value;
            return true;
        }
        // Asked after the property table, so an ordinary property of the same name comes first.
        if (p->GetSpecial(*this, name, out)) {
            holder = p;
            return true;
        }
    }
    // A prototype chain without end (a cycle): the runtime's lookup never
    // returns, and the script ends.
    if (n >= kMaxChain) throw ScriptAbort{ScriptAbort::Why::Nesting};
    return false;
}

bool Machine::Lookup(Object* o, const Str& name, const Value& thisValue, Value& out) {
    Object* holder = nullptr;
    return LookupWithHolder(o, name, thisValue, out, holder);
}

// Counts calls in progress per object and name, so a getter on one object does not use up the
// depth of the same name on another.
bool Machine::AccessorTooDeep(const Object* holder, const Str& name) const {
    auto it = accessorCalls_.find({holder, name.String()});
    return it != accessorCalls_.end() && it->second >= kMaxAccessorDepth;
}

Machine::AccessorCall::AccessorCall(Machine& machine, const Object* holder, const Str& name)
    : m(machine), key(holder, name.String()) {
    ++m.accessorCalls_[key];
}

// The entry goes when the last call ends, also through an exception. The key holds a bare address,
// so an entry left behind would be counted against a later object placed there.
Machine::AccessorCall::~AccessorCall() {
    auto it = m.accessorCalls_.find(key);
    if (it != m.accessorCalls_.end() && --it->second <= 0) m.accessorCalls_.erase(it);
}

Value Machine::CallAccessor(const Value& fn, const Value& thisValue, const Value* arg,
                            std::span<const Value> args, Object* holder, const Str* name) {
    // Getters and setters that reach themselves stop after a fixed depth:
    // the deepest read is undefined, the deepest write does nothing.
    static const Str kNone;
    // Without a name the function itself is the key, with an empty name, so such calls are bounded
    // too.
    const Object* key = name ? holder : fn.ToObjectOrNull();
    const Str& which = name ? *name : kNone;
    if (AccessorTooDeep(key, which)) return Value();
    AccessorCall call(*this, key, which);
    // Several arguments go through Call and get no `super`. Otherwise a setter gets its one value
    // and a getter nothing.
    if (!args.empty()) return Call(fn, thisValue, args);
    std::span<const Value> one = arg ? std::span<const Value>(arg, 1) : std::span<const Value>();
    Object* f = fn.ToObjectOrNull();
    if (!f || !f->IsFunction()) return Value();
    return ExecuteFunction(static_cast<FunctionObject*>(f), thisValue, one,
                           holder ? SuperFor(thisValue, holder) : Value(), false);
}

Value Machine::GetOf(Object* o, const Str& name, const Value& thisValue) {
    Value out;
    // A property that exists but holds undefined ends here: __resolve is asked about missing names
    // alone. The test below keeps a missing __resolve from being looked up on its own behalf.
    if (Lookup(o, name, thisValue, out)) return out;
    // __resolve: the chain's catch-all for missing names.
    if (!Str::Equal(name, names_.resolve, CaseSensitive())) {
        Value resolver;
        if (Lookup(o, names_.resolve, thisValue, resolver)) {
            if (Object* r = resolver.ToObjectOrNull(); r && r->IsFunction()) {
                Value arg(name);
                return Call(resolver, thisValue, std::span<const Value>(&arg, 1));
            }
        }
    }
    return Value();
}

// A reference to a clip since replaced (by a load) reads and writes the
// variables of the clip now at its path.
Object* Machine::CurrentClipObject(Object* o) {
    if (o->Kind() != ObjectKind::Clip) return o;
    auto* c = static_cast<ClipObject*>(o);
    // A clip still on its binding is used as it is. When nothing is found at its path any more,
    // the old object is returned, so the result is not null.
    if (c->Live() && !c->Live()->IsRemoved()) return o;
    ActionTarget* t = c->Resolve(*this);
    ClipObject* now = t ? BindingObject(t) : nullptr;
    return now ? now : o;
}

Value Machine::Get(const Value& obj, const Str& name) {
    if (Object* o = obj.ToObjectOrNull()) {
        Object* now = CurrentClipObject(o);
        // For a replaced clip, getters also get the new clip as `this`.
        return now == o ? GetOf(o, name, obj) : GetOf(now, name, Value(now));
    }
    if (obj.IsNullish()) return Value();
    // Answers a string's length without making a box for it.
    if (obj.IsString() && Str::Equal(name, names_.length, CaseSensitive()))
        return Value(static_cast<double>(obj.AsString().Units()));
    Ref<Object> box = ToObject(obj);
    return box ? GetOf(box.Get(), name, obj) : Value();
}

Value Machine::GetMemberValue(const Value& obj, const Value& name) {
    // Indices of arrays by their cached names.
    if (name.IsNumber()) {
        double d = name.AsNumber();
        // Whole numbers from 0 up to 65535 use the cached names; the bound matches that of
        // IndexName. -1, 2.5, 65536 and NaN fail the test and are converted as usual.
        if (d >= 0 && d < 65536 && d == std::floor(d))
            return Get(obj, IndexName(static_cast<size_t>(d)));
    }
    return Get(obj, ToString(name));
}

void Machine::SetMemberValue(const Value& obj, const Value& name, const Value& v) {
    if (name.IsNumber()) {
        double d = name.AsNumber();
        if (d >= 0 && d < 65536 && d == std::floor(d)) {
            Set(obj, IndexName(static_cast<size_t>(d)), v);
            return;
        }
    }
    Set(obj, ToString(name), v);
}

void Machine::Set(const Value& obj, const Str& name, const Value& v) {
    Object* o = obj.ToObjectOrNull();
    if (!o) return;  // primitives take no properties
    Object* now = CurrentClipObject(o);
    if (now != o)
        SetOf(now, name, v, Value(now));
    else
        SetOf(o, name, v, obj);
}

// Writes in a fixed order: __proto__, then watchers, an own property, the object's special names,
// a setter on the chain, and last a new property. Scripts can run at several of these points, so
// pointers into the property table must not be kept across them.
void Machine::SetOf(Object* o, const Str& name, const Value& vIn, const Value& thisValue) {
    bool cs = CaseSensitive();
    Value v = vIn;
    if (Str::Equal(name, names_.proto, cs) && o->HasProtoSlot()) {
        if (o->ProtoFlags() & prop::kReadOnly) return;
        o->SetProto(v);
        return;
    }
    // Watchers see the new value first and may change it; one that sets its
    // own property runs again, to the property's depth.
    if (auto* w = o->Watches(); w && !AccessorTooDeep(o, name)) {
        for (size_t i = 0; i < w->size(); ++i) {
            if (!Str::Equal((*w)[i].name, name, cs)) continue;
            Value old;
            if (Property* p = o->FindOwn(name, cs); p && !p->accessor) old = p->value;
            // Callback and arguments are copied out before the call because the callback may
            // change the list of watches. For the same reason the loop ends after the first match
            // and does not touch the list again.
            Value cb = (*w)[i].callback;
            Value args[4] = {Value(name), old, v, (*w)[i].userData};
            AccessorCall call(*this, o, name);
            // Whatever the callback returns is stored, so one that returns nothing writes
            // undefined.
            v = Call(cb, thisValue, args);
            break;
        }
    }
    // Looked up after the watcher has run, since that may have added or deleted this very
    // property.
    if (Property* p = o->FindOwn(name, cs)) {
        if (p->accessor && prop::VisibleIn(p->flags, version_)) {
            // The setter may delete or redefine the property, so `p` is not used after this call
            // and the name is looked up again.
            CallAccessor(p->accessor->setter, thisValue, &v, {}, o, &name);
            // The value is kept too (read back past the accessors' depth).
            if (Property* q = o->FindOwn(name, cs); q && q->accessor) q->value = v;
            return;
        }
        if (!prop::VisibleIn(p->flags, version_)) {
            // One this version cannot see becomes a plain property.
            p->accessor.reset();
            p->flags = static_cast<uint16_t>(p->flags & ~prop::kVersionBits);
        } else if (p->flags & prop::kReadOnly) {
            return;
        }
        p->value = v;
        if (o->Kind() == ObjectKind::Array) static_cast<ArrayObject*>(o)->NoteSet(*this, name);
        return;
    }
    if (o->SetSpecial(*this, name, v)) return;
    // A setter up the chain takes the value.
    int n = 0;
    // The nearest object with the name decides: a visible accessor there takes the value, anything
    // else ends the search and the object gets its own property. A read-only value on a prototype
    // therefore does not block the write.
    for (Object* p = o->ProtoObject(); p && n < kMaxChain; p = p->ProtoObject(), ++n) {
        Property* prop = p->FindOwn(name, cs);
        if (!prop) continue;
        if (prop->accessor && prop::VisibleIn(prop->flags, version_)) {
            CallAccessor(prop->accessor->setter, thisValue, &v, {}, p, &name);
            return;
        }
        break;
    }
    // Memory is asked for before the table grows, so if this throws the object is unchanged.
    heap_.Reserve(sizeof(Property));
    o->Props().Add(name, v, 0);
    o->Reaccount();
    if (o->Kind() == ObjectKind::Array) static_cast<ArrayObject*>(o)->NoteSet(*this, name);
}

bool Machine::Delete(Object* o, const Str& name) {
    bool cs = CaseSensitive();
    if (Str::Equal(name, names_.proto, cs) && o->HasProtoSlot()) {
        if (o->ProtoFlags() & prop::kDontDelete) return false;
        // Deleting __proto__ also cuts the chain: inherited names are gone for this object.
        o->SetHasProtoSlot(false);
        o->SetProto(Value());
        return true;
    }
    if (o->DeleteSpecial(*this, name)) return true;
    Property* p = o->FindOwn(name, cs);
    // False both for a missing name and for a protected one.
    if (!p || (p->flags & prop::kDontDelete)) return false;
    o->Props().Remove(name, cs);
    o->Reaccount();
    return true;
}

// Does not look at version visibility and runs no getter, so it can be true for a property that
// LookupWithHolder skips.
bool Machine::HasOwn(Object* o, const Str& name) {
    bool cs = CaseSensitive();
    if (Str::Equal(name, names_.proto, cs) && o->HasProtoSlot()) return true;
    if (o->HasSpecial(*this, name)) return true;
    Property* p = o->FindOwn(name, cs);
    return p != nullptr;
}

// A looping chain ends in false after 256 steps, where LookupWithHolder would abort the script.
bool Machine::Has(Object* o, const Str& name) {
    int n = 0;
    for (Object* p = o; p && n < kMaxChain; p = p->ProtoObject(), ++n) {
        if (HasOwn(p, name)) return true;
    }
    return false;
}

std::vector<Str> Machine::EnumerableNames(Object* o) {
    // The runtime lists the object's names in the order they were made,
    // then each prototype's that are not there yet, and hands them out from
    // the last: own names newest first, after the prototypes'.
    std::vector<Str> forward;
    std::vector<bool> shown;
    bool cs = CaseSensitive();
    std::unordered_set<std::string> names;  // as compared: folded before SWF 7
    auto add = [&](const Str& s, bool show) {
        std::string key(s.View());
        if (!cs)
            for (char& ch : key)
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        // The first one seen wins: an own property hidden from enumeration also keeps a visible
        // one of that name on a prototype out of the list.
        if (!names.insert(std::move(key)).second) return;
        // Each name costs a step, so enumerating a huge object is paid from the script's budget.
        Charge(1);
        forward.push_back(s);
        shown.push_back(show);  // hidden names still shadow the chain's
    };
    int n = 0;
    for (Object* p = o; p && n < kMaxChain; p = p->ProtoObject(), ++n) {
        if (p->HasProtoSlot()) add(names_.proto, !(p->ProtoFlags() & prop::kDontEnum));
        for (const Property& pr : p->Props().Entries())
            add(pr.key, !(pr.flags & prop::kDontEnum));
        std::vector<Str> special;
        p->SpecialNames(*this, special);
        // Added backwards because the final pass reverses everything, which brings them out in the
        // order SpecialNames gave.
        for (auto it = special.rbegin(); it != special.rend(); ++it)
            add(*it, true);
    }
    std::vector<Str> out;
    // With own names a then b and c on the prototype, the list collected is a, b, c and the result
    // c, b, a.
    for (size_t i = forward.size(); i-- > 0;)
        if (shown[i]) out.push_back(forward[i]);
    return out;
}

void Machine::SetPropFlags(Object* o, const Value& names, uint16_t set, uint16_t clear) {
    // Clears before it sets, so a bit in both masks ends up set. Flags 3 with clear 1 and set 4
    // become 6.
    auto apply = [&](uint16_t& flags) { flags = static_cast<uint16_t>((flags & ~clear) | set); };
    bool cs = CaseSensitive();
    // Null means all of the object's own properties and its __proto__ slot.
    if (names.IsNull()) {
        for (Property& p : o->Props().Entries())
            apply(p.flags);
        uint16_t pf = o->ProtoFlags();
        apply(pf);
        o->SetProtoFlags(pf);
        return;
    }
    std::vector<Str> list;
    if (Object* a = names.ToObjectOrNull(); a && a->Kind() == ObjectKind::Array) {
        auto* arr = static_cast<ArrayObject*>(a);
        for (const Value& v : arr->Values(*this))
            list.push_back(ToString(v));
    } else {
        std::string_view s;
        Str all = ToString(names);
        s = all.View();
        while (!s.empty()) {
            // Names are split at commas with no trimming: "a, b" gives "a" and " b". Without a
            // comma, substr takes the whole rest.
            size_t comma = s.find(',');
            list.push_back(Intern(s.substr(0, comma)));
            s = comma == std::string_view::npos ? std::string_view{} : s.substr(comma + 1);
        }
    }
    for (const Str& name : list) {
        if (Str::Equal(name, names_.proto, cs)) {
            uint16_t pf = o->ProtoFlags();
            apply(pf);
            o->SetProtoFlags(pf);
            continue;
        }
        // Names the object does not have itself are passed over; nothing is created and the chain
        // is not searched.
        if (Property* p = o->FindOwn(name, cs)) apply(p->flags);
    }
}

// ---- Host ------------------------------------------------------------------------

void Machine::TraceLine(std::string_view line) {
    if (!host_.trace) return;
    // In UTF-8 the encoded surrogates begin with the byte ED, so a line without it goes to the
    // host unconverted.
    if (line.find('\xED') == std::string_view::npos)
        host_.trace(line);
    else
        host_.trace(PrintableUtf8(line));
}

void Machine::Notice(std::string_view line) {
    if (host_.notice) host_.notice(line);
}

// Without a host clock the time stands still while a script runs, as it moves in BeginFrameStep. A
// script that loops until time passes then runs into its step budget.
double Machine::Now() {
    if (host_.clock) return host_.clock();
    return framesTime_;
}

// From 0 up to but not including 1, drawn from the generator seeded in the constructor.
double Machine::Random() {
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
}

}  // namespace zel::swf::avm1
