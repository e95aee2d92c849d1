// Script objects: a table of named properties (with flags, getters and
// setters, in the order of their creation) and a prototype, and the kinds of
// object with state of their own (functions, arrays, boxed primitives, dates,
// movie clips). The lookup rules that need the machine (getters, __resolve,
// the prototype chain) are the machine's; an object only holds its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "swf/avm1/gc.h"
#include "swf/avm1/string.h"
#include "swf/avm1/value.h"

namespace zel::swf::avm1 {

class Machine;
class Object;

// Property flags, as ASSetPropFlags sets them. The version bits hide a
// property from movies older than that version.
namespace prop {
inline constexpr uint16_t kDontEnum = 1;
inline constexpr uint16_t kDontDelete = 2;
inline constexpr uint16_t kReadOnly = 4;
inline constexpr uint16_t kVersion6 = 1 << 7;
inline constexpr uint16_t kNotVersion6 = 1 << 8;  // hides from SWF 6 movies alone
inline constexpr uint16_t kVersion7 = 1 << 10;
inline constexpr uint16_t kVersion8 = 1 << 12;
inline constexpr uint16_t kVersion9 = 1 << 13;
inline constexpr uint16_t kVersion10 = 1 << 14;
// The common set of built-in methods.
inline constexpr uint16_t kHidden = kDontEnum | kDontDelete;
inline constexpr uint16_t kVersionBits =
    kVersion6 | kNotVersion6 | kVersion7 | kVersion8 | kVersion9 | kVersion10;
// Whether a property with `flags` can be read in a movie of `version` (one
// that cannot still exists: it enumerates, and a write makes it plain).
inline bool VisibleIn(uint16_t flags, int version) {
    if ((flags & kVersion6) && version < 6) return false;
    if ((flags & kVersion7) && version < 7) return false;
    if ((flags & kNotVersion6) && version == 6) return false;
    if ((flags & kVersion8) && version < 8) return false;
    if ((flags & kVersion9) && version < 9) return false;
    if ((flags & kVersion10) && version < 10) return false;
    return true;
}
}  // namespace prop

struct Accessor {
    Value getter;
    Value setter;
};

struct Property {
    Str key;
    Value value;
    std::unique_ptr<Accessor> accessor;  // addProperty: value is unused
    uint32_t hash = 0;
    uint16_t flags = 0;
};

// Properties in order of creation, with an index by case-folded hash once
// there are more than a few.
class PropertyMap {
  public:
    Property* Find(const Str& key, bool caseSensitive);
    const Property* Find(const Str& key, bool caseSensitive) const {
        return const_cast<PropertyMap*>(this)->Find(key, caseSensitive);
    }
    // Appends a property (the caller knows it is not there).
    Property& Add(Str key, Value value, uint16_t flags);
    // The bytes the next Add takes beyond what the map holds now.
    size_t GrowthBytes() const;
    bool Remove(const Str& key, bool caseSensitive);
    size_t Size() const { return entries_.size() - dead_; }
    // The properties in order (removed ones leave a gap until then).
    std::vector<Property>& Entries() {
        if (dead_) Compact();
        return entries_;
    }
    const std::vector<Property>& Entries() const {
        return const_cast<PropertyMap*>(this)->Entries();
    }
    void Clear();
    size_t Bytes() const {
        return entries_.capacity() * sizeof(Property) + index_.capacity() * sizeof(uint32_t);
    }

  private:
    void Rebuild();
    void Compact();
    std::vector<Property> entries_;  // a removed one: hash 0 (a live hash never is)
    std::vector<uint32_t> index_;    // entry index + 1; 0 is empty
    size_t dead_ = 0;
};

enum class ObjectKind : uint8_t {
    Object,
    Function,
    Array,
    String,  // boxed primitives
    Number,
    Boolean,
    Date,
    Clip,  // a movie clip (or another display object) seen by scripts
    XmlNode,
    Activation,  // a function call's local variables
    Other,
};

class Object : public Cell {
  public:
    explicit Object(ObjectKind kind = ObjectKind::Object) : kind_(kind) {}
    ~Object() override;

    ObjectKind Kind() const { return kind_; }
    bool IsFunction() const { return kind_ == ObjectKind::Function; }

    // Own table properties.
    PropertyMap& Props() { return props_; }
    const PropertyMap& Props() const { return props_; }
    Property* FindOwn(const Str& key, bool caseSensitive) {
        return props_.Find(key, caseSensitive);
    }
    // Sets or adds an own property, ignoring flags (for built-ins).
    void Put(const Str& key, Value v, uint16_t flags = 0);
    void PutAccessor(const Str& key, Value getter, Value setter, uint16_t flags = 0);

    // __proto__, kept apart from the table for speed.
    const Value& Proto() const { return proto_; }
    void SetProto(Value p) { proto_ = std::move(p); }
    Object* ProtoObject() const { return proto_.ToObjectOrNull(); }
    bool HasProtoSlot() const { return hasProto_; }
    void SetHasProtoSlot(bool has) { hasProto_ = has; }
    uint16_t ProtoFlags() const { return protoFlags_; }
    void SetProtoFlags(uint16_t f) { protoFlags_ = f; }

    // Exotic own properties beyond the table: array elements and length,
    // a clip's display properties and children. Get returns false when the
    // object has no such property; Set returns false when it does not
    // handle the name (the table then takes it).
    virtual bool GetSpecial(Machine& m, const Str& name, Value& out);
    virtual bool SetSpecial(Machine& m, const Str& name, const Value& v);
    virtual bool HasSpecial(Machine& m, const Str& name);
    virtual bool DeleteSpecial(Machine& m, const Str& name);
    // Names of the special properties that a for-in lists, in that order.
    virtual void SpecialNames(Machine& m, std::vector<Str>& out);

    // Watchers (Object.watch) on own names: the callback and its argument.
    struct Watch {
        Str name;
        Value callback;
        Value userData;
    };
    std::vector<Watch>* Watches() { return watches_.get(); }
    std::vector<Watch>& EnsureWatches();

    void Trace(Tracer& t) override;
    void Clear() override;
    size_t ExtraBytes() const override { return props_.Bytes(); }
    // Tells the heap that the table's size may have changed.
    void Reaccount();

    // Interface implemented-by list (ImplementsOp), on constructors' prototypes.
    std::vector<Value>& Interfaces() { return interfaces_; }

    // The object a built-in class made for this one when a subclass's
    // constructor called it through super(): the class's natives work on it,
    // and its own properties show through this one's.
    Object* Native() const { return native_.Get(); }
    void SetNative(Ref<Object> n) { native_ = std::move(n); }

  protected:
    void TraceValue(Tracer& t, const Value& v) {
        if (v.IsObject()) t.Visit(v.AsObject());
    }
    void SetKind(ObjectKind k) { kind_ = k; }

  private:
    ObjectKind kind_;
    bool hasProto_ = true;
    uint16_t protoFlags_ = prop::kDontEnum | prop::kDontDelete;
    Value proto_;
    PropertyMap props_;
    std::unique_ptr<std::vector<Watch>> watches_;
    std::vector<Value> interfaces_;
    Ref<Object> native_;
    size_t accountedTable_ = 0;
};

inline Value::Value(Object* o) {
    if (o) {
        type_ = Type::Object;
        c_ = o;
        c_->AddRef();
    } else {
        type_ = Type::Null;
        n_ = 0;
    }
}

inline Object* Value::AsObject() const {
    return static_cast<Object*>(c_);
}

// ---- Functions -------------------------------------------------------------

class Scope;
struct Program;

// Arguments of a native call.
struct CallArgs {
    Machine& m;
    Value thisValue;
    std::span<const Value> args;
    Object* callee = nullptr;
    Value super;  // for natives that need it (none yet)
    const Value& Arg(size_t i) const {
        static const Value kUndefined;
        return i < args.size() ? args[i] : kUndefined;
    }
    size_t Count() const { return args.size(); }
    Object* This() const { return thisValue.ToObjectOrNull(); }
};

using NativeFn = Value (*)(CallArgs& c);

class FunctionObject : public Object {
  public:
    FunctionObject() : Object(ObjectKind::Function) {}
    // Native functions.
    NativeFn native = nullptr;
    int32_t nativeId = 0;  // for natives shared by several names (ASnative)
    // With `construct`, `new` on this native calls it with a fresh object
    // (false: the native makes and returns its own object).
    NativeFn constructor = nullptr;

    // Script functions.
    const Program* program = nullptr;  // owned by the machine
    size_t codeStart = 0, codeEnd = 0;
    bool isFunction2 = false;
    Str name;
    std::vector<std::pair<uint8_t, Str>> params;  // (register or 0, name)
    uint8_t registerCount = 0;
    uint16_t flags = 0;
    // A native that works on the object itself (Object.prototype's, the
    // global functions, the clip methods), never on the built-in's object
    // behind it.
    bool onSelf = false;
    // The call puts this, arguments, super or a parameter among the locals:
    // the activation is made at entry, not when the code first needs it.
    bool eagerActivation = true;
    int version = 0;
    Ref<Scope> scope;               // the scope chain at the definition
    std::vector<Str> constantPool;  // the pool in force at the definition
    Value baseClip;                 // the clip whose timeline defined it

    bool IsNative() const { return native != nullptr; }
    void Trace(Tracer& t) override;
    void Clear() override;
};

// ---- Arrays -----------------------------------------------------------------

// An array: its elements are plain properties named by their index (they
// take flags, and enumerate in the order they were made, as the runtime's
// do), its length a 32-bit integer that writes of indices move.
class ArrayObject : public Object {
  public:
    ArrayObject() : Object(ObjectKind::Array) {}
    int32_t Length() const { return length_; }
    // The elements the methods walk, 0..Length()-1: none when negative.
    size_t Count() const { return length_ > 0 ? static_cast<size_t>(length_) : 0; }
    // A new length; a shorter one deletes the elements from it to the old.
    void SetLength(Machine& m, int32_t n);
    // After a property of this array was set: an index at or past the
    // length takes the length past it.
    void NoteSet(Machine& m, const Str& name);
    // Element i, up the prototype chain (undefined when there is none).
    Value At(Machine& m, size_t i);
    // Sets element i as the methods do: the old property goes first when
    // it may, so the element is made anew.
    void Replace(Machine& m, size_t i, const Value& v);
    // Appends one element, as push does.
    void Push(Machine& m, Value v);
    // Makes the elements these values, the length theirs (arrays the
    // library keeps: child nodes, listeners).
    void Assign(Machine& m, std::vector<Value> v);
    // The values of the elements, 0..Count()-1.
    std::vector<Value> Values(Machine& m);

    bool GetSpecial(Machine& m, const Str& name, Value& out) override;
    bool SetSpecial(Machine& m, const Str& name, const Value& v) override;
    bool HasSpecial(Machine& m, const Str& name) override;

    // The index a property name stands for: digits after an optional minus,
    // read modulo 2^32 as the runtime reads them.
    static bool ParseIndex(std::string_view name, int32_t& out);

  private:
    int32_t length_ = 0;
};

// ---- Boxed primitives and dates ------------------------------------------

class PrimitiveObject : public Object {
  public:
    PrimitiveObject(ObjectKind kind, Value v) : Object(kind), value(std::move(v)) {}
    Value value;  // the string, number or boolean
    // super() into a built-in boxing class makes the box one of its type.
    void Rebox(ObjectKind k, Value v) {
        SetKind(k);
        value = std::move(v);
    }
};

class DateObject : public Object {
  public:
    DateObject() : Object(ObjectKind::Date) {}
    double time = 0;  // milliseconds since 1970 UTC; NaN when invalid
};

// The scope chain: each link an object whose properties are variables.
class Scope : public Cell {
  public:
    enum class Kind : uint8_t { Global, Target, Local, With };
    Scope(Kind k, Value obj, Ref<Scope> up)
        : kind(k), object(std::move(obj)), parent(std::move(up)) {}
    Kind kind;
    Value object;
    Ref<Scope> parent;
    void Trace(Tracer& t) override;
    void Clear() override;
};

}  // namespace zel::swf::avm1
