#include "swf/avm1/gc.h"

#include <algorithm>

#include "swf/avm1/string.h"

namespace zel::swf::avm1 {

void Cell::Resized(std::ptrdiff_t delta) {
    accounted_ = static_cast<uint32_t>(static_cast<std::ptrdiff_t>(accounted_) + delta);
    if (heap_) heap_->Adjust(delta);
}

Heap::~Heap() {
    // Whatever is left (cycles, or cells still held from outside, which must
    // not outlive the heap) is cleared, then freed.
    collecting_ = true;
    std::vector<Cell*> all = cells_;
    for (Cell* c : all)
        c->AddRef();
    for (Cell* c : all)
        c->Clear();
    draining_ = true;
    for (Cell* c : all) {
        c->heap_ = nullptr;
        delete c;
    }
    cells_.clear();
    dying_.clear();
}

void Heap::Reserve(size_t more) const {
    if (bytes_ + LiveStringBytes() + more > limits_.maxBytes) throw HeapExhausted{};
}

void Heap::BeforeAllocation(size_t size) {
    if (cells_.size() >= limits_.maxCells) {
        Collect();
        if (cells_.size() >= limits_.maxCells) throw HeapExhausted{};
    }
    if (bytes_ + LiveStringBytes() + size > limits_.maxBytes) {
        Collect();
        Reserve(size);
    }
    MaybeCollect();
}

void Heap::Register(Cell* c, size_t size) {
    c->heap_ = this;
    c->accounted_ = static_cast<uint32_t>(size);
    c->slot_ = static_cast<uint32_t>(cells_.size());
    cells_.push_back(c);
    bytes_ += size;
    peakBytes_ = std::max(peakBytes_, bytes_);
    ++allocatedSinceCollect_;
}

void Heap::Adjust(std::ptrdiff_t delta) {
    bytes_ = static_cast<size_t>(static_cast<std::ptrdiff_t>(bytes_) + delta);
    peakBytes_ = std::max(peakBytes_, bytes_);
}

void Heap::Destroy(Cell* c) {
    if (!c->heap_) return;  // the heap itself is going
    dying_.push_back(c);
    if (draining_) return;
    // Freeing a cell releases what it holds, which may free more: a loop
    // rather than recursion, so that long chains cannot overflow the stack.
    draining_ = true;
    while (!dying_.empty()) {
        Cell* d = dying_.back();
        dying_.pop_back();
        uint32_t slot = d->slot_;
        Cell* last = cells_.back();
        cells_[slot] = last;
        last->slot_ = slot;
        cells_.pop_back();
        bytes_ -= std::min<size_t>(bytes_, d->accounted_);
        delete d;
    }
    draining_ = false;
}

namespace {

struct Subtract final : Tracer {
    void Visit(Cell* c) override;
};

}  // namespace

// Friend access through small helpers.
struct HeapAccess {
    static int32_t& GcRefs(Cell* c) { return c->gcRefs_; }
    static uint32_t Refs(Cell* c) { return c->refs_; }
};

namespace {

void Subtract::Visit(Cell* c) {
    if (c) --HeapAccess::GcRefs(c);
}

// Marks what the roots reach: a cell is marked by setting gcRefs to a
// value no count can have.
constexpr int32_t kReached = INT32_MIN;

struct Mark final : Tracer {
    std::vector<Cell*>* stack;
    void Visit(Cell* c) override {
        if (c && HeapAccess::GcRefs(c) != kReached) {
            HeapAccess::GcRefs(c) = kReached;
            stack->push_back(c);
        }
    }
};

}  // namespace

void Heap::Collect() {
    if (collecting_ || draining_) return;
    collecting_ = true;
    allocatedSinceCollect_ = 0;
    // 1. References from inside the heap are taken off each cell's count.
    for (Cell* c : cells_)
        c->gcRefs_ = static_cast<int32_t>(c->refs_);
    Subtract sub;
    for (Cell* c : cells_)
        c->Trace(sub);
    // 2. What is left is held from outside: those cells are the roots.
    std::vector<Cell*> stack;
    Mark mark;
    mark.stack = &stack;
    for (Cell* c : cells_) {
        if (c->gcRefs_ > 0) {
            c->gcRefs_ = kReached;
            stack.push_back(c);
        }
    }
    while (!stack.empty()) {
        Cell* c = stack.back();
        stack.pop_back();
        c->Trace(mark);
    }
    // 3. The rest is garbage: held while it lets go of everything, then
    // freed by its counts going to zero.
    std::vector<Cell*> garbage;
    for (Cell* c : cells_) {
        if (c->gcRefs_ != kReached) garbage.push_back(c);
    }
    for (Cell* c : garbage)
        c->AddRef();
    for (Cell* c : garbage)
        c->Clear();
    collected_ += garbage.size();
    collecting_ = false;
    for (Cell* c : garbage)
        c->Release();
    // Collect again once as much was allocated as lives now.
    collectThreshold_ = std::max<size_t>(20000, cells_.size());
}

}  // namespace zel::swf::avm1
