// A least-recently-used cache that counts the bytes of what it holds and
// keeps them within a limit. Not synchronised: its owner locks.
#pragma once

#include <cstddef>
#include <list>
#include <unordered_map>
#include <utility>

namespace zel::swf::text {

template <class Key, class Value, class Hash = std::hash<Key>>
class ByteCache {
  public:
    explicit ByteCache(size_t limitBytes) : limit_(limitBytes) {}

    // The value, now the most recently used; nullptr when absent.
    const Value* Find(const Key& key) {
        auto it = map_.find(key);
        if (it == map_.end()) return nullptr;
        lru_.splice(lru_.begin(), lru_, it->second);
        return &it->second->value;
    }

    // Adds or replaces an entry, then drops the least recently used others
    // while the total exceeds the limit (the new entry stays even when it
    // alone is larger).
    const Value& Put(const Key& key, Value value, size_t bytes) {
        if (auto it = map_.find(key); it != map_.end()) {
            bytes_ -= it->second->bytes;
            lru_.erase(it->second);
            map_.erase(it);
        }
        lru_.push_front(Entry{key, std::move(value), bytes});
        map_.emplace(key, lru_.begin());
        bytes_ += bytes;
        Trim();
        return lru_.front().value;
    }

    void SetLimit(size_t limitBytes) {
        limit_ = limitBytes;
        Trim();
    }
    void Clear() {
        map_.clear();
        lru_.clear();
        bytes_ = 0;
    }
    size_t Bytes() const { return bytes_; }
    size_t Count() const { return map_.size(); }
    size_t Limit() const { return limit_; }

  private:
    struct Entry {
        Key key;
        Value value;
        size_t bytes;
    };
    void Trim() {
        while (bytes_ > limit_ && lru_.size() > 1) {
            const Entry& e = lru_.back();
            bytes_ -= e.bytes;
            map_.erase(e.key);
            lru_.pop_back();
        }
    }

    size_t limit_;
    size_t bytes_ = 0;
    std::list<Entry> lru_;
    std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> map_;
};

}  // namespace zel::swf::text
