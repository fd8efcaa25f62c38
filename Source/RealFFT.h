#pragma once

#include <cstddef>
#include <memory>
#include <string>

/**
    Memory for FFT data: aligned for the widest vector unit, and movable.
*/
class AlignedFloats
{
public:
    AlignedFloats() = default;
    explicit AlignedFloats (size_t size) { allocate (size); }

    /** New memory of the given size, zero-filled; the old content is gone. */
    void allocate (size_t size);

    float* data() noexcept             { return memory.get(); }
    const float* data() const noexcept { return memory.get(); }
    size_t size() const noexcept       { return count; }
    float& operator[] (size_t i) noexcept             { return memory[i]; }
    const float& operator[] (size_t i) const noexcept { return memory[i]; }

private:
    struct Free { void operator() (float*) const noexcept; };
    std::unique_ptr<float[], Free> memory;
    size_t count = 0;
};

/**
    Forward and inverse real FFT of one power-of-two size, with FFTW when the
    build has it (the framework's FFT otherwise).

    Spectra are interleaved complex: bins 0 ... size / 2, that is size + 2
    floats. The inverse is not normalised: it returns size times the signal.
    Creating one plans the transforms (slow, not real-time safe, and
    serialised between all instances); transforming is real-time safe and may
    run on several threads at once. All buffers passed must come from
    AlignedFloats.
*/
class RealFFT
{
public:
    /** How the transforms are planned. The plug-in always estimates, which with FFTW takes the
        built-in wisdom (see fftWisdom below) for the sizes it covers; measured plans, chosen by
        timing, are only for the tool that makes that wisdom. */
    enum class Planning { estimated, measured };

    explicit RealFFT (int order, Planning planning = Planning::estimated);
    ~RealFFT();

    RealFFT (const RealFFT&) = delete;
    RealFFT& operator= (const RealFFT&) = delete;

    int getSize() const noexcept { return size; }

    /** size samples in, size + 2 floats of spectrum out (the input is left as it was). */
    void forward (const float* samples, float* spectrum) const noexcept;

    /** forward, with the spectrum written split: the real parts of bins 0 ... size / 2 from
        split [0] on, the imaginary parts from split [stride] on (stride > size / 2). work is
        size + 2 floats that the transform may overwrite. The same values as forward. */
    void forwardSplit (const float* samples, float* work, float* split, int stride) const noexcept;

    /** size + 2 floats of spectrum in (overwritten), size samples out, times size. */
    void inverseUnscaled (float* spectrum, float* samples) const noexcept;

    /** inverseUnscaled of a split spectrum, as forwardSplit writes it (left as it was); work is
        size + 2 floats that the transform may overwrite. The same values as inverseUnscaled of
        the interleaved spectrum, to rounding (their passes may fuse multiply-adds differently). */
    void inverseSplitUnscaled (const float* split, int stride, float* work, float* samples) const noexcept;

private:
    struct Plans;
    int size;
    std::unique_ptr<Plans> plans;
};

/**
    FFTW's wisdom: for the sizes where FFTW's measured plans beat its estimated ones, the
    measured plans, found once by tools/fftw-wisdom and built in (FftwWisdom.h). Estimated
    planning takes them, so the plug-in gets the faster transforms and its output still does
    not depend on timings. Another FFTW build (its version string differs) keeps its own
    estimates.
*/
namespace fftWisdom
{
/** Whether this FFTW took the built-in wisdom (it is offered before the first plan is made). */
bool builtInAccepted();

/** For the wisdom tool: the wisdom FFTW holds as text, and forgetting it (the built-in
    wisdom too, for the rest of the process). */
std::string exportAll();
void forgetAll();

/** The FFTW version the built-in wisdom was made with, and this build's (both empty without FFTW). */
std::string builtInVersion();
std::string libraryVersion();
}
