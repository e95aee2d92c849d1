// The loop that runs action code (inside the module only). Calls between
// script functions stay in the loop (a frame is pushed, not a C++ call), so
// deep script recursion does not use the C++ stack; only natives that call
// back into scripts (getters, sort comparators, valueOf) nest a new loop.
#pragma once

#include <cstddef>

#include "swf/avm1/frame.h"

namespace zel::swf::avm1 {

class Interpreter {
  public:
    explicit Interpreter(Machine& m) : m_(m) {}
    // Runs from the top frame until the frame at index `base` returns; its
    // result.
    Value Run(size_t base);
    // Calls a function from an action: a script function gets a frame of
    // this loop, a native runs at once; the result goes on the stack.
    void CallValue(Machine::Frame& f, const Value& fn, const Value& thisValue,
                   std::span<const Value> args, bool construct, const Value& superValue);

  private:
    using Frame = Machine::Frame;

    // One action of the top frame; false when that frame returned.
    void Step(Frame& f, const Op& op);
    // The commonest actions on numbers, booleans and registers, done at once;
    // false leaves the action to Step (any other case and every conversion).
    bool Quick(Frame& f, const Op& op);
    // A target operand of the SWF 4 actions: clips as they are, other
    // objects by their text (toString runs).
    Value TargetOperand(Value v);
    // For a frame whose clip has gone: the root of its level (null when
    // nothing is known of it).
    ActionTarget* GoneTargetRoot(Frame& f);
    // Unwinds a throw to the nearest handler at or above `base`; false when
    // none takes it (the throw leaves this loop).
    bool Unwind(size_t base, Value thrown);
    // The frame `f` returns `v` (or reached its end).
    void Return(Frame& f, Value v);
    // Moves into or out of with/try regions after a change of pc.
    void CheckBlocks(Frame& f);

    Value Pop();
    void Push(Value v);
    void PushComparison(Value v);
    Value& Top();

    Value GetVariable(Frame& f, const Str& name);
    void SetVariable(Frame& f, const Str& name, const Value& v);
    // The scope-chain part of the lookups: true when found.
    bool LookupVariable(Frame& f, const Str& name, Value& out, Value* foundIn = nullptr);
    bool ShadowedSpecial(Frame& f, const Str& name);
    bool LookupSpecialName(Frame& f, const Str& name, Value& out);
    // The holder a path's variable lives in: the clip it names, or an
    // object reached by its members ("/obj/:x").
    Value PathHolder(Frame& f, std::string_view path);
    bool ResolveDotPath(Frame& f, const std::vector<Str>& parts, Value& out);
    void DefineLocal(Frame& f, const Str& name, const Value& v, bool onlyIfAbsent);
    bool DeleteVariable(Frame& f, const Str& name);
    Value* Register(Frame& f, uint32_t i);
    ActionTarget* Target(Frame& f);
    Value TargetValue(Frame& f);

    void DefineFunction(Frame& f, const Op& op);
    void GotoFrame2(Frame& f, const Value& frame, bool play, uint32_t bias);
    void GetUrl(Frame& f, const Str& url, const Str& target, uint8_t flags);
    void Enumerate(const Value& v);
    void SetTargetPath(Frame& f, const Value& path, bool dynamic);
    // The clip a target operand names, read as the code's version reads paths.
    ActionTarget* ResolveTarget(Frame& f, const Value& v);

    Machine& m_;
};

}  // namespace zel::swf::avm1
