#pragma once

#include <array>
#include <atomic>

/**
    Hands parameter values from whichever thread changes them to the audio
    thread without locks.

    A writer stores the newest value and raises the slot's flag; the audio
    thread takes each raised flag once per block and applies the newest value.
    A value that arrives while it is being taken raises the flag again, so no
    change is lost; a change can at most be applied twice with the same value.
*/
template <size_t NumSlots>
class ParameterMailbox
{
public:
    void post (size_t slot, float value) noexcept
    {
        slots[slot].value.store (value, std::memory_order_relaxed);
        slots[slot].pending.store (true, std::memory_order_release);
    }

    /** Calls apply (slot, value) for every slot with a pending value, in slot order. */
    template <typename Apply>
    void collect (Apply&& apply) noexcept
    {
        // A plain load first: the exchange is a locked instruction, and most blocks find no flag raised.
        for (size_t slot = 0; slot < NumSlots; ++slot)
            if (slots[slot].pending.load (std::memory_order_relaxed)
                && slots[slot].pending.exchange (false, std::memory_order_acquire))
                apply (slot, slots[slot].value.load (std::memory_order_relaxed));
    }

    /** Drops every pending value (for when all values are being applied from their source anyway). */
    void clear() noexcept
    {
        for (auto& s : slots)
            s.pending.store (false, std::memory_order_relaxed);
    }

    bool hasPending (size_t slot) const noexcept { return slots[slot].pending.load (std::memory_order_acquire); }

private:
    struct Slot
    {
        std::atomic<float> value { 0.0f };
        std::atomic<bool> pending { false };
    };

    std::array<Slot, NumSlots> slots;
};
