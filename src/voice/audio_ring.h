#pragma once
// A fixed ring of audio blocks between one audio callback and the socket thread. Everything is
// allocated with the ring; pushing and popping never allocate, lock or call the system, so an audio
// callback on either side does a bounded amount of work whatever the other thread is doing.
//
// The ring keeps at most LIMIT blocks: a push beyond that drops the oldest one, from the producer's
// side, by moving the read position with a compare-and-swap that the consumer's pop also uses. The
// slots between LIMIT and CAPACITY are head-room, so the slot being written is never one that a pop
// in progress is still copying (the producer would have to get CAPACITY - LIMIT blocks ahead during
// one pop's copy of at most SLOT_BYTES).
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace audio_ring {

template <std::size_t SLOT_BYTES, std::size_t CAPACITY, std::size_t LIMIT>
class BlockRing {
  static_assert(LIMIT > 0 && LIMIT + 8 <= CAPACITY, "the ring needs head-room beyond its limit");

 public:
  static constexpr std::size_t slot_bytes = SLOT_BYTES;
  static constexpr std::size_t limit = LIMIT;

  // Producer: the slot to fill in place, then publish(bytes written).
  unsigned char* slot_to_fill() { return _slots[_tail.load(std::memory_order_relaxed) % CAPACITY].bytes; }

  void publish(std::size_t size) {
    const std::uint64_t t = _tail.load(std::memory_order_relaxed);
    _slots[t % CAPACITY].size = static_cast<std::uint32_t>(std::min(size, SLOT_BYTES));
    _tail.store(t + 1, std::memory_order_release);
    // Beyond the limit the oldest block goes. A failed swap means the consumer took it meanwhile.
    for (int tries = 0; tries < 4; ++tries) {
      std::uint64_t h = _head.load(std::memory_order_acquire);
      if (t + 1 - h <= LIMIT) break;
      _head.compare_exchange_weak(h, h + 1, std::memory_order_acq_rel);
    }
  }

  // Producer: copies the first SLOT_BYTES of data in as one block.
  void push(const void* data, std::size_t size) {
    const std::size_t n = std::min(size, SLOT_BYTES);
    std::memcpy(slot_to_fill(), data, n);
    publish(n);
  }

  // Consumer: copies the oldest block into out (SLOT_BYTES of room) and returns its size, or -1 when
  // the ring is empty.
  long pop(unsigned char* out) {
    for (std::size_t tries = 0; tries < CAPACITY; ++tries) {
      std::uint64_t h = _head.load(std::memory_order_acquire);
      const std::uint64_t t = _tail.load(std::memory_order_acquire);
      if (h >= t) return -1;
      const Slot& slot = _slots[h % CAPACITY];
      const std::uint32_t size = slot.size;
      std::memcpy(out, slot.bytes, size);
      // The producer may have dropped this block while it was copied: then take the next one.
      if (_head.compare_exchange_strong(h, h + 1, std::memory_order_acq_rel)) return long(size);
    }
    return -1;
  }

  // Consumer: drops up to n of the oldest blocks without reading them.
  void drop_oldest(std::size_t n) {
    for (int tries = 0; tries < 4 && n > 0; ++tries) {
      std::uint64_t h = _head.load(std::memory_order_acquire);
      const std::uint64_t t = _tail.load(std::memory_order_acquire);
      const std::uint64_t k = std::min<std::uint64_t>(n, t > h ? t - h : 0);
      if (k == 0 || _head.compare_exchange_strong(h, h + k, std::memory_order_acq_rel)) return;
    }
  }

  std::size_t size() const {
    const std::uint64_t h = _head.load(std::memory_order_acquire);
    const std::uint64_t t = _tail.load(std::memory_order_acquire);
    return t > h ? std::min<std::size_t>(std::size_t(t - h), LIMIT) : 0;
  }

  // Bytes of the blocks waiting; exact only while neither side is moving.
  std::size_t bytes() const {
    const std::uint64_t t = _tail.load(std::memory_order_acquire);
    std::uint64_t h = _head.load(std::memory_order_acquire);
    if (t > h + LIMIT) h = t - LIMIT;
    std::size_t total = 0;
    for (std::uint64_t i = h; i < t; ++i) total += _slots[i % CAPACITY].size;
    return total;
  }

  // Only while neither side runs.
  void clear() { _head.store(_tail.load()); }

 private:
  struct Slot {
    std::uint32_t size = 0;
    alignas(8) unsigned char bytes[SLOT_BYTES];
  };
  std::array<Slot, CAPACITY> _slots{};
  alignas(64) std::atomic<std::uint64_t> _head{0};
  alignas(64) std::atomic<std::uint64_t> _tail{0};
};

}  // namespace audio_ring
