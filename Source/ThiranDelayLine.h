#pragma once

#include "VectorMath.h"

#include <algorithm>
#include <cmath>
#include <vector>

/**
    One channel of the framework's Thiran-interpolated delay line, made to sit
    inside a per-sample loop: the delay is set once (not per sample), push and
    pop are inline, and the buffer is a power-of-two ring.

    The arithmetic is the framework's: a delay with a fraction below 0.618 is
    taken one sample shorter with the fraction plus one; the all-pass
    coefficient is (1 - fraction) / (1 + fraction); a delay without fraction is
    read straight from the ring.
*/
class ThiranDelayLine
{
public:
    /** Allocates and clears; delays are limited to 0 ... maximumDelayInSamples. */
    void prepare (int maximumDelayInSamples)
    {
        maximumDelay = std::max (0, maximumDelayInSamples);
        size_t size = 4;
        while (size < (size_t) maximumDelay + 2)
            size <<= 1;
        ring.assign (size, 0.0f);
        mask = size - 1;
        reset();
    }

    void reset() noexcept
    {
        std::fill (ring.begin(), ring.end(), 0.0f);
        written = 0;
        state = 0.0f;
    }

    int getMaximumDelayInSamples() const noexcept { return maximumDelay; }

    void setDelay (float delayInSamples) noexcept
    {
        const float delay = std::clamp (delayInSamples, 0.0f, (float) maximumDelay);
        delayInt = (int) std::floor (delay);
        delayFrac = delay - (float) delayInt;

        if (delayFrac < 0.618f && delayInt >= 1)
        {
            delayFrac++;
            delayInt--;
        }

        alpha = (1 - delayFrac) / (1 + delayFrac);
    }

    void push (float sample) noexcept
    {
        ring[written & mask] = sample;
        ++written;
    }

    /** The sample delayed by the set delay; call once per push, after it. */
    float pop() noexcept
    {
        const size_t newest = written - 1;
        const float value1 = ring[(newest - (size_t) delayInt) & mask];
        const float value2 = ring[(newest - (size_t) delayInt - 1) & mask];
        const float output = delayFrac == 0 ? value1 : value2 + alpha * (value1 - state);
        state = output;
        return output;
    }

    /** The line's state in plain values, for a loop that keeps it in registers: take one
        with cursor(), push and pop through it, then hand it back with keep(). */
    struct Cursor
    {
        float* ring;
        size_t mask, written;
        int delayInt;
        float delayFrac, alpha, state;

        void push (float sample) noexcept
        {
            ring[written & mask] = sample;
            ++written;
        }

        float pop() noexcept { return pop (delayFrac != 0); }

        /** pop() with the test of the fraction made by the caller (fractional == (delayFrac != 0)),
            and the all-pass's multiply-add fused or not (vmath::mulAdd). */
        template <bool Fused = false>
        float pop (bool fractional) noexcept
        {
            const size_t newest = written - 1;
            const float value1 = ring[(newest - (size_t) delayInt) & mask];
            const float value2 = ring[(newest - (size_t) delayInt - 1) & mask];
            const float output = fractional ? vmath::mulAdd<Fused> (alpha, value1 - state, value2) : value1;
            state = output;
            return output;
        }

        /** Whether a and b can share their ring positions: the same ring size, delay and count. */
        static bool inStep (const Cursor& a, const Cursor& b) noexcept
        {
            return a.mask == b.mask && a.delayInt == b.delayInt && a.delayFrac == b.delayFrac && a.written == b.written;
        }

        /** Whether a and b are in step and their next n pushes and pops stay clear of the
            rings' ends: one plain position, a's ring position now, then serves both rings for
            those n samples (pushAndPopAt), without wrapping. */
        static bool contiguousInStep (const Cursor& a, const Cursor& b, int n) noexcept
        {
            if (! inStep (a, b))
                return false;

            const size_t start = a.written & a.mask;
            return start >= (size_t) a.delayInt + 1 && start + (size_t) n <= a.mask + 1;
        }

        /** a.push (x), b.push (y), x = a.pop (fractional), y = b.pop (fractional) for lines that
            are contiguousInStep, at ring position `position` (a's position plus the samples
            pushed so far). The counts stay as they are: the caller adds the samples when done. */
        static void pushAndPopAt (size_t position, Cursor& a, float& x, Cursor& b, float& y, bool fractional) noexcept
        {
            a.ring[position] = x;
            b.ring[position] = y;

            const size_t at1 = position - (size_t) a.delayInt;
            x = a.state = fractional ? a.ring[at1 - 1] + a.alpha * (a.ring[at1] - a.state) : a.ring[at1];
            y = b.state = fractional ? b.ring[at1 - 1] + b.alpha * (b.ring[at1] - b.state) : b.ring[at1];
        }
    };

    Cursor cursor() noexcept { return { ring.data(), mask, written, delayInt, delayFrac, alpha, state }; }

    void keep (const Cursor& c) noexcept
    {
        written = c.written;
        state = c.state;
    }

    /** Delays a block in place. */
    void process (float* samples, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            push (samples[i]);
            samples[i] = pop();
        }
    }

    /** a.process (x, n) and b.process (y, n) in one loop, so that their recursions overlap. */
    static void processPair (ThiranDelayLine& a, float* x, ThiranDelayLine& b, float* y, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            a.push (x[i]);
            b.push (y[i]);
            x[i] = a.pop();
            y[i] = b.pop();
        }
    }

private:
    std::vector<float> ring;
    size_t mask = 0, written = 0;
    int maximumDelay = 0;
    int delayInt = 0;
    float delayFrac = 0.0f, alpha = 0.0f, state = 0.0f;
};
