// Memory of the script machine: counted references, and a collector for the
// cycles that counting alone cannot free.
//
// Every script object is a Cell that counts the references to it (Ref<T>).
// Counting frees acyclic garbage at once. Cycles (an object, its closure and
// the clip it names, all referring to each other) are found by the collector
// as in trial deletion: a cell whose count exceeds the references from other
// cells is held from outside the heap (a display object, a C++ local, the
// machine's stacks), and is a root; what the roots do not reach is garbage.
// So anything outside the heap holds a cell simply by holding a Ref, and the
// collector may run at any allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zel::swf::avm1 {

class Heap;
class Cell;

// Visits the references a cell holds (each one counted in its target).
class Tracer {
  public:
    virtual ~Tracer() = default;
    virtual void Visit(Cell* c) = 0;
};

class Cell {
  public:
    Cell() = default;
    Cell(const Cell&) = delete;
    Cell& operator=(const Cell&) = delete;
    virtual ~Cell() = default;

    void AddRef() { ++refs_; }
    inline void Release();
    uint32_t RefCount() const { return refs_; }
    Heap& GetHeap() const { return *heap_; }

    // Every counted reference this cell holds, exactly once each.
    virtual void Trace(Tracer& t) = 0;
    // Drops every reference this cell holds (to break a garbage cycle).
    virtual void Clear() = 0;
    // Bytes this cell holds beyond its own size, for the heap's cap; the
    // heap asks again whenever Resize is called.
    virtual size_t ExtraBytes() const { return 0; }

  protected:
    // Tells the heap that ExtraBytes changed (by `delta`).
    void Resized(std::ptrdiff_t delta);

  private:
    friend class Heap;
    friend struct HeapAccess;
    uint32_t refs_ = 0;
    int32_t gcRefs_ = 0;
    uint32_t slot_ = 0;       // index in the heap's list of cells
    uint32_t accounted_ = 0;  // bytes of this cell in the heap's count
    Heap* heap_ = nullptr;
};

// A counted reference.
template <typename T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    Ref(const Ref& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    template <typename U>
    Ref(const Ref<U>& o) : p_(o.Get()) {
        if (p_) p_->AddRef();
    }
    ~Ref() {
        if (p_) p_->Release();
    }
    Ref& operator=(const Ref& o) {
        if (o.p_) o.p_->AddRef();
        T* old = p_;
        p_ = o.p_;
        if (old) old->Release();
        return *this;
    }
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            T* old = p_;
            p_ = o.p_;
            o.p_ = nullptr;
            if (old) old->Release();
        }
        return *this;
    }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    friend bool operator==(const Ref& a, const Ref& b) { return a.p_ == b.p_; }
    void Reset() { *this = Ref(); }

  private:
    T* p_ = nullptr;
};

// What one heap may hold: cells and their bytes. Over either cap, New
// throws HeapExhausted (the machine then ends the running script).
struct HeapLimits {
    size_t maxCells = 4'000'000;
    size_t maxBytes = size_t{192} << 20;
};

struct HeapExhausted {};

class Heap {
  public:
    explicit Heap(HeapLimits limits = {}) : limits_(limits) {}
    ~Heap();
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    // A new cell of type T, counted by the returned Ref.
    template <typename T, typename... Args>
    Ref<T> New(Args&&... args) {
        BeforeAllocation(sizeof(T));
        T* c = new T(std::forward<Args>(args)...);
        Register(c, sizeof(T));
        return Ref<T>(c);
    }

    // Finds and frees unreachable cycles now.
    void Collect();
    // Collects when enough was allocated since the last collection.
    void MaybeCollect() {
        if (allocatedSinceCollect_ > collectThreshold_) Collect();
    }

    size_t CellCount() const { return cells_.size(); }
    size_t Bytes() const { return bytes_; }
    size_t PeakBytes() const { return peakBytes_; }
    const HeapLimits& Limits() const { return limits_; }
    // Throws HeapExhausted when `more` bytes would go over the cap; native
    // code asks before it builds something large (a long string, an array).
    void Reserve(size_t more) const;
    // Cells freed by the collector (not by counting) since the heap began.
    uint64_t CollectedCycles() const { return collected_; }

  private:
    friend class Cell;
    void BeforeAllocation(size_t size);
    void Register(Cell* c, size_t size);
    void Destroy(Cell* c);
    void Adjust(std::ptrdiff_t delta);

    HeapLimits limits_;
    std::vector<Cell*> cells_;
    std::vector<Cell*> dying_;
    bool draining_ = false;
    bool collecting_ = false;
    size_t bytes_ = 0;
    size_t peakBytes_ = 0;
    size_t allocatedSinceCollect_ = 0;
    size_t collectThreshold_ = 20000;
    uint64_t collected_ = 0;
};

inline void Cell::Release() {
    if (--refs_ == 0) heap_->Destroy(this);
}

}  // namespace zel::swf::avm1
