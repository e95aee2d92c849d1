// A cache that counts the bytes of what it holds and never holds more than
// its limit. To make room it drops the entries used least recently, even
// those the frame being drawn still needs: whoever needs one again builds it
// again. Every cache of the engine (geometry, gradient ramps, and bitmaps,
// glyphs, layers and filters as they come) is one of these, so that one
// movie's memory has a ceiling whatever it draws.
//
// An entry in use is taken out (Take), used and put back (Put) with its new
// size, so that growing it never invalidates what the caller holds; Find
// gives a pointer that stays valid until the next Put, Take, Erase or Clear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

namespace zel::swf {

template <typename Key, typename Value, typename Hash = std::hash<Key>,
          typename Equal = std::equal_to<Key>>
class ByteCache {
    struct Node {
        Key key;
        Value value;
        size_t bytes;
    };

  public:
    // A way back to an entry without a look-up (see Use).
    using Ref = typename std::list<Node>::iterator;

    explicit ByteCache(size_t limitBytes) : limit_(limitBytes) {}
    ByteCache(const ByteCache&) = delete;
    ByteCache& operator=(const ByteCache&) = delete;

    // The entry for `key`, now the most recently used; null when absent.
    Value* Find(const Key& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return &it->second->value;
    }

    // Find, with in `ref` the way back to the entry.
    Value* Find(const Key& key, Ref* ref) {
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        *ref = it->second;
        return &it->second->value;
    }

    // The entry `ref` leads to, now the most recently used. It must still be
    // held: no Evictions() since `ref` was given, and no Take, Erase, Clear
    // or Put of its key.
    Value& Use(Ref ref) {
        order_.splice(order_.begin(), order_, ref);
        return ref->value;
    }

    // Removes the entry for `key` and hands it over; nothing when absent.
    std::optional<Value> Take(const Key& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        auto node = it->second;
        std::optional<Value> out(std::move(node->value));
        bytes_ -= node->bytes;
        index_.erase(it);
        order_.erase(node);
        return out;
    }

    // Keeps `value` for `key` (in place of any entry there), counted as
    // `bytes`, as the most recently used. Older entries are dropped until it
    // fits; a value larger than the whole limit is not kept. Returns the kept
    // value, or null; with `ref`, the way back to it.
    Value* Put(const Key& key, Value value, size_t bytes, Ref* ref = nullptr) {
        Erase(key);
        if (bytes > limit_) {
            ++evictions_;
            return nullptr;
        }
        while (!order_.empty() && bytes_ + bytes > limit_)
            DropOldest();
        order_.push_front(Node{key, std::move(value), bytes});
        index_.emplace(key, order_.begin());
        bytes_ += bytes;
        if (ref) *ref = order_.begin();
        return &order_.front().value;
    }

    void Erase(const Key& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return;
        bytes_ -= it->second->bytes;
        order_.erase(it->second);
        index_.erase(it);
    }

    void Clear() {
        index_.clear();
        order_.clear();
        bytes_ = 0;
    }

    // A lower limit drops what no longer fits at once.
    void SetLimit(size_t limitBytes) {
        limit_ = limitBytes;
        while (!order_.empty() && bytes_ > limit_)
            DropOldest();
    }

    size_t Bytes() const { return bytes_; }
    size_t Limit() const { return limit_; }
    size_t Count() const { return index_.size(); }
    // Entries dropped to make room, or refused as too large, so far.
    uint64_t Evictions() const { return evictions_; }

  private:
    void DropOldest() {
        Node& n = order_.back();
        bytes_ -= n.bytes;
        index_.erase(n.key);
        order_.pop_back();
        ++evictions_;
    }

    size_t limit_;
    size_t bytes_ = 0;
    uint64_t evictions_ = 0;
    std::list<Node> order_;  // most recently used first
    std::unordered_map<Key, typename std::list<Node>::iterator, Hash, Equal> index_;
};

}  // namespace zel::swf
