// Inside the font system: the bounded cache of whole glyph bitmaps.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "system/system.hpp"

namespace runekit::detail {

// Whole glyph bitmaps of one font system, shared between threads and bounded in memory. Two
// generations: a hit in the older one copies the entry to the newer, and a full newer generation
// replaces the older one.
class GlyphCache {
public:
    using Bitmap = std::shared_ptr<const GlyphBitmap>;

    // Bitmaps larger than this are not kept: they are rare, and copying them costs about what making does.
    static constexpr std::size_t MAX_ENTRY_BYTES = 64 << 10;

    // `face` below 2^16 (the faces are few), so no key is the table's empty mark.
    static std::uint64_t key(std::uint32_t face, std::uint32_t glyph, float size) {
        return std::uint64_t{std::bit_cast<std::uint32_t>(size)} << 32 | std::uint64_t{face} << 16 | glyph;
    }

    Bitmap find(std::uint64_t key) {
        Bitmap found;
        read(key, [&](const Bitmap& bitmap) { found = bitmap; });
        return found;
    }

    // Hands the cached bitmap to `use` under the lock, so that a caller needing a few fields of it
    // pays no reference count; false when none is cached. `use` must not call back into the cache.
    template <class Use>
    bool read(std::uint64_t key, Use&& use) {
        std::lock_guard lock(mutex_);
        if (const Bitmap* hit = current_.find(key)) {
            use(*hit);
            return true;
        }
        const Bitmap* old = previous_.find(key);
        if (!old) return false;
        const Bitmap bitmap = *old;  // keeping it may drop the older generation
        keep(key, bitmap);
        use(bitmap);
        return true;
    }

    void add(std::uint64_t key, const Bitmap& bitmap) {
        if (bitmap->coverage.size() > MAX_ENTRY_BYTES) return;
        std::lock_guard lock(mutex_);
        keep(key, bitmap);
    }

private:
    static constexpr std::size_t GENERATION_BYTES = 2 << 20;
    static constexpr std::size_t ENTRY_OVERHEAD = 160;  // table slot, control block, vector header

    // Open addressing with linear probing: a hit costs a multiply and, mostly, one cache line.
    class Table {
    public:
        const Bitmap* find(std::uint64_t key) const {
            if (slots_.empty()) return nullptr;
            for (std::size_t i = slot_of(key);; i = (i + 1) & mask()) {
                if (slots_[i].key == key) return &slots_[i].bitmap;
                if (slots_[i].key == EMPTY) return nullptr;
            }
        }
        // False when the key is there already.
        bool insert(std::uint64_t key, const Bitmap& bitmap) {
            if (2 * (count_ + 1) > slots_.size()) grow();
            std::size_t i = slot_of(key);
            for (; slots_[i].key != EMPTY; i = (i + 1) & mask())
                if (slots_[i].key == key) return false;
            slots_[i] = {key, bitmap};
            ++count_;
            return true;
        }
        void clear() {
            slots_.clear();
            count_ = 0;
        }

    private:
        static constexpr std::uint64_t EMPTY = ~std::uint64_t{0};
        struct Slot {
            std::uint64_t key = EMPTY;
            Bitmap bitmap;
        };
        std::size_t mask() const { return slots_.size() - 1; }
        std::size_t slot_of(std::uint64_t key) const {
            return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> (64 - std::countr_zero(slots_.size())));
        }
        void grow() {
            std::vector<Slot> old(slots_.empty() ? 64 : 2 * slots_.size());
            old.swap(slots_);
            count_ = 0;
            for (Slot& s : old)
                if (s.key != EMPTY) insert(s.key, s.bitmap);
        }

        std::vector<Slot> slots_;
        std::size_t count_ = 0;
    };

    void keep(std::uint64_t key, const Bitmap& bitmap) {
        if (!current_.insert(key, bitmap)) return;
        current_bytes_ += bitmap->coverage.size() + ENTRY_OVERHEAD;
        if (current_bytes_ > GENERATION_BYTES) {
            std::swap(previous_, current_);
            current_.clear();
            current_bytes_ = 0;
        }
    }

    std::mutex mutex_;
    Table current_, previous_;
    std::size_t current_bytes_ = 0;
};

}  // namespace runekit::detail
