// A script value: undefined, null, a boolean, a number, a string or an
// object (functions and movie clips are objects). Copies count references.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "swf/avm1/gc.h"
#include "swf/avm1/string.h"

namespace zel::swf::avm1 {

class Object;

enum class Type : uint8_t { Undefined, Null, Boolean, Number, String, Object };

class Value {
  public:
    Value() : type_(Type::Undefined), n_(0) {}
    Value(bool b) : type_(Type::Boolean), b_(b) {}
    Value(double n) : type_(Type::Number), n_(n) {}
    Value(int n) : type_(Type::Number), n_(n) {}
    Value(uint32_t n) : type_(Type::Number), n_(n) {}
    Value(int64_t n) : type_(Type::Number), n_(static_cast<double>(n)) {}
    Value(size_t n) : type_(Type::Number), n_(static_cast<double>(n)) {}
    Value(Str s) : type_(Type::String) { new (&s_) Str(std::move(s)); }
    Value(const char* s) : Value(Str(s)) {}
    inline Value(Object* o);  // defined in object.h; nullptr gives null
    template <typename T>
    Value(const Ref<T>& o) : Value(static_cast<Object*>(o.Get())) {}
    static Value Null() {
        Value v;
        v.type_ = Type::Null;
        return v;
    }

    // Numbers, booleans and the empty values hold no reference: they copy
    // inline, the rest out of line.
    Value(const Value& o) : type_(o.type_) {
        if (Plain())
            n_ = o.n_;
        else
            CopyFrom(o);
    }
    Value(Value&& o) noexcept : type_(o.type_) {
        if (Plain())
            n_ = o.n_;
        else
            MoveFrom(o);
        o.type_ = Type::Undefined;
    }
    // The old value goes last: it may own the new one.
    Value& operator=(const Value& o) {
        if (Plain() && o.Plain()) {
            type_ = o.type_;
            n_ = o.n_;
            return *this;
        }
        return Assign(o);
    }
    Value& operator=(Value&& o) noexcept {
        if (Plain() && o.Plain() && this != &o) {
            type_ = o.type_;
            n_ = o.n_;
            o.type_ = Type::Undefined;  // as a move of any other value leaves it
            return *this;
        }
        return Assign(std::move(o));
    }
    ~Value() { Destroy(); }

    Type GetType() const { return type_; }
    bool IsUndefined() const { return type_ == Type::Undefined; }
    bool IsNull() const { return type_ == Type::Null; }
    bool IsNullish() const { return type_ == Type::Undefined || type_ == Type::Null; }
    bool IsBool() const { return type_ == Type::Boolean; }
    bool IsNumber() const { return type_ == Type::Number; }
    bool IsString() const { return type_ == Type::String; }
    bool IsObject() const { return type_ == Type::Object; }

    bool AsBool() const { return b_; }
    double AsNumber() const { return n_; }
    const Str& AsString() const { return s_; }
    inline Object* AsObject() const;  // defined in object.h
    // The object, or nullptr for any other type.
    Object* ToObjectOrNull() const { return type_ == Type::Object ? AsObject() : nullptr; }

  private:
    [[gnu::noinline]] Value& Assign(const Value& o) {
        if (this != &o) {
            Value tmp(o);
            Destroy();
            type_ = tmp.type_;
            MoveFrom(tmp);
        }
        return *this;
    }
    [[gnu::noinline]] Value& Assign(Value&& o) noexcept {
        if (this != &o) {
            Value tmp(std::move(o));
            Destroy();
            type_ = tmp.type_;
            MoveFrom(tmp);
        }
        return *this;
    }
    // An object value always has its cell (null is a type of its own); the
    // compiler is told so, as it cannot see it.
    static Cell* NonNull(Cell* c) {
#if defined(__GNUC__)
        if (!c) __builtin_unreachable();
#endif
        return c;
    }
    void CopyFrom(const Value& o) {
        switch (type_) {
            case Type::String:
                new (&s_) Str(o.s_);
                break;
            case Type::Object:
                c_ = NonNull(o.c_);
                c_->AddRef();
                break;
            default:
                n_ = o.n_;
                break;
        }
    }
    void MoveFrom(Value& o) noexcept {
        switch (type_) {
            case Type::String:
                new (&s_) Str(std::move(o.s_));
                o.s_.~Str();
                break;
            case Type::Object:
                c_ = o.c_;
                break;
            default:
                n_ = o.n_;
                break;
        }
        o.type_ = Type::Undefined;
    }
    bool Plain() const {
        return type_ < Type::String;
    }
    void Destroy() {
        if (!Plain()) Release();
        type_ = Type::Undefined;
    }
    void Release() {
        if (type_ == Type::String)
            s_.~Str();
        else
            NonNull(c_)->Release();
    }

    Type type_;
    union {
        bool b_;
        double n_;
        Str s_;
        Cell* c_;
    };
};

}  // namespace zel::swf::avm1

// Object completes Value (its inline members need the whole class).
#include "swf/avm1/object.h"
