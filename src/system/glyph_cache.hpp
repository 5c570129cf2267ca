// Inside the font system: the bounded cache of whole glyph bitmaps.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "system/system.hpp"

namespace runekit::detail {

// Whole glyph bitmaps of one font system, shared between threads and bounded in memory. The keys are
// spread over shards of their own lock, so that threads rendering at once seldom wait for each other.
// Each shard keeps two generations: a hit in the older one copies the entry to the newer, and a full
// newer generation replaces the older one.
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
        Shard& shard = shard_of(key);
        std::lock_guard lock(shard.mutex);
        if (const Bitmap* hit = shard.current.find(key)) {
            use(*hit);
            return true;
        }
        const Bitmap* old = shard.previous.find(key);
        if (!old) return false;
        const Bitmap bitmap = *old;  // keeping it may drop the older generation
        shard.keep(key, bitmap);
        use(bitmap);
        return true;
    }

    void add(std::uint64_t key, const Bitmap& bitmap) {
        if (bitmap->coverage.size() > MAX_ENTRY_BYTES) return;
        Shard& shard = shard_of(key);
        std::lock_guard lock(shard.mutex);
        shard.keep(key, bitmap);
    }

private:
    static constexpr std::size_t SHARDS = 16;
    // Together about 2 MiB, and each room for dozens of the largest entries.
    static constexpr std::size_t GENERATION_BYTES = (2 << 20) / SHARDS;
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

    // A line of its own, so that a lock taken in one shard does not slow the others.
    struct alignas(64) Shard {
        std::mutex mutex;
        Table current, previous;
        std::size_t current_bytes = 0;

        void keep(std::uint64_t key, const Bitmap& bitmap) {
            if (!current.insert(key, bitmap)) return;
            current_bytes += bitmap->coverage.size() + ENTRY_OVERHEAD;
            if (current_bytes > GENERATION_BYTES) {
                std::swap(previous, current);
                current.clear();
                current_bytes = 0;
            }
        }
    };

    // A mix apart from the tables' own, so that one shard's keys still spread over its table.
    Shard& shard_of(std::uint64_t key) {
        return shards_[((key ^ key >> 31) * 0xBF58476D1CE4E5B9u) >> (64 - std::countr_zero(SHARDS))];
    }

    std::array<Shard, SHARDS> shards_;
};

}  // namespace runekit::detail
