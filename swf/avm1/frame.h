// The machine's call frames (inside the module only).
#pragma once

#include <cstdint>
#include <vector>

#include "swf/avm1/clip_object.h"
#include "swf/avm1/machine.h"

namespace zel::swf::avm1 {

// A `with` or `try` region of a frame's code.
struct CodeBlock {
    enum class Kind : uint8_t { With, Try } kind = Kind::With;
    uint32_t start = 0, end = 0;  // With: the body; Try: the whole statement
    Ref<Scope> savedScope;        // With: the chain to restore
    // Try: the regions (try [start, catchStart), catch [catchStart,
    // finallyStart), finally [finallyStart, end)), and what is pending when
    // the finally region ends.
    uint32_t catchStart = 0, finallyStart = 0;
    uint32_t tryIndex = 0;
    enum class State : uint8_t { Try, Catch, Finally } state = State::Try;
    enum class Pending : uint8_t { None, Throw, Return } pending = Pending::None;
    Value pendingValue;
};

struct Machine::Frame {
    Program* program = nullptr;
    uint32_t pc = 0, start = 0, end = 0;
    Ref<Scope> scope;
    Value thisValue;
    Ref<FunctionObject> callee;
    Value superValue;
    Ref<Object> activation;  // locals; null at the top level (they go to the clip)
    std::vector<Value> registers;
    // The timeline that timeline actions and the chain's clip link act on,
    // and the one the code started on (SetTarget "" goes back to it).
    Ref<ClipObject> target;
    Ref<ClipObject> original;
    const std::vector<Str>* pool = nullptr;
    size_t stackBase = 0;
    int version = 0;
    std::vector<CodeBlock> blocks;
    bool construct = false;  // `new`: the result is `this`
    bool boundary = false;   // entered from native code: its return ends the loop
    // A call made here: once it is done, the code stops if its clip went.
    bool haltCheck = false;
    bool clipLive = false;  // `original` was on the display list at entry
    Value result;
};

inline Machine::Frame& Machine::FrameStack::back() {
    return *frames_[n_ - 1];
}
inline const Machine::Frame& Machine::FrameStack::back() const {
    return *frames_[n_ - 1];
}
inline Machine::Frame& Machine::FrameStack::operator[](size_t i) {
    return *frames_[i];
}
inline Machine::Frame& Machine::FrameStack::push() {
    if (n_ == frames_.size()) frames_.push_back(std::make_unique<Frame>());
    return *frames_[n_++];
}
inline void Machine::FrameStack::pop() {
    Frame& f = *frames_[--n_];
    // Let go of what the frame held; its buffers stay for the next call.
    f.scope.Reset();
    f.thisValue = Value();
    f.callee.Reset();
    f.superValue = Value();
    f.activation.Reset();
    f.registers.clear();
    f.target.Reset();
    f.original.Reset();
    f.blocks.clear();
    f.result = Value();
    f.construct = false;
    f.boundary = false;
    f.haltCheck = false;
    f.clipLive = false;
    f.pool = nullptr;
}

}  // namespace zel::swf::avm1
