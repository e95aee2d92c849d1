#include "swf/images/bitmap_library.h"

#include <exception>
#include <new>

#include "swf/format/error.h"
#include "swf/images/bitmap.h"

namespace zel::swf::images {

BitmapLibrary::BitmapLibrary(size_t byteLimit) : limit_(byteLimit) {}

void BitmapLibrary::Define(uint16_t id, uint16_t tagCode, std::span<const uint8_t> body) {
    std::lock_guard lock(mutex_);
    auto [it, added] = entries_.try_emplace(id);
    if (!added) return;
    it->second.tagCode = tagCode;
    it->second.body.assign(body.begin(), body.end());
}

void BitmapLibrary::SetJpegTables(std::span<const uint8_t> tables) {
    std::lock_guard lock(mutex_);
    tables_.assign(tables.begin(), tables.end());
}

bool BitmapLibrary::Has(uint16_t id) const {
    std::lock_guard lock(mutex_);
    return entries_.count(id) != 0;
}

std::shared_ptr<const Surface> BitmapLibrary::Bitmap(uint16_t id) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return nullptr;
    Entry& e = it->second;
    e.lastUse = ++clock_;
    if (e.pixels || !e.error.empty()) return e.pixels;
    try {
        auto s = std::make_shared<Surface>(DecodeBitmap(e.tagCode, e.body, tables_));
        e.pixels = std::move(s);
        ++stats_.decodes;
    } catch (const FormatError& err) {
        e.error = err.what();
    } catch (const std::bad_alloc&) {
        e.error = "out of memory";
    } catch (const std::exception& err) {
        // Whatever else goes wrong in one bitmap leaves the movie playing.
        e.error = std::string("cannot decode: ") + err.what();
    }
    if (!e.pixels) return nullptr;
    stats_.bytes += BytesOf(e);
    ++stats_.kept;
    MakeRoom(&e);
    return e.pixels;
}

void BitmapLibrary::MakeRoom(const Entry* keep) {
    while (stats_.bytes > limit_) {
        Entry* oldest = nullptr;
        for (auto& [id, e] : entries_)
            if (e.pixels && &e != keep && (!oldest || e.lastUse < oldest->lastUse)) oldest = &e;
        if (!oldest) return;
        stats_.bytes -= BytesOf(*oldest);
        --stats_.kept;
        ++stats_.evictions;
        oldest->pixels.reset();
    }
}

bool BitmapLibrary::Size(uint16_t id, int* width, int* height) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    const Entry& e = it->second;
    if (e.pixels) {
        *width = e.pixels->width;
        *height = e.pixels->height;
        return true;
    }
    return e.error.empty() && BitmapSize(e.tagCode, e.body, tables_, width, height);
}

std::string BitmapLibrary::Error(uint16_t id) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    return it == entries_.end() ? "no such bitmap" : it->second.error;
}

BitmapLibrary::Stats BitmapLibrary::GetStats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

}  // namespace zel::swf::images
