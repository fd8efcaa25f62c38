#include "RealFFT.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#if VANTOREL_USE_FFTW
 #include <fftw3.h>
#else
 #include <juce_dsp/juce_dsp.h>
#endif

namespace
{
constexpr size_t alignment = 64;
}

void AlignedFloats::allocate (size_t size)
{
    memory.reset();
    count = 0;

    if (size == 0)
        return;

    const size_t bytes = (size * sizeof (float) + alignment - 1) / alignment * alignment;
    auto* block = static_cast<float*> (std::aligned_alloc (alignment, bytes));

    if (block == nullptr)
        throw std::bad_alloc();

    std::memset (block, 0, bytes);
    memory.reset (block);
    count = size;
}

void AlignedFloats::Free::operator() (float* block) const noexcept
{
    std::free (block);
}

//==============================================================================
#if VANTOREL_USE_FFTW

struct RealFFT::Plans
{
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

namespace
{
// FFTW's planner is not thread-safe; executing plans is. The lock covers our own plans;
// where FFTW's thread library is there, FFTW is also told to lock its planner itself, which
// covers other code in the host that plans with the same library.
std::mutex& plannerLock()
{
    static std::mutex lock;

   #if VANTOREL_FFTW_THREAD_SAFE_PLANNER
    static std::once_flag once;
    std::call_once (once, [] { fftwf_make_planner_thread_safe(); });
   #endif

    return lock;
}
}

RealFFT::RealFFT (int order) : size (1 << order), plans (std::make_unique<Plans>())
{
    AlignedFloats samples ((size_t) size), spectrum ((size_t) size + 2);
    auto* bins = reinterpret_cast<fftwf_complex*> (spectrum.data());

    // Estimated, not measured, plans: measuring picks by timing, so two runs could pick
    // different algorithms and round differently; the plug-in's output must not depend on that.
    const std::lock_guard<std::mutex> lock (plannerLock());
    plans->forward = fftwf_plan_dft_r2c_1d (size, samples.data(), bins, FFTW_ESTIMATE);
    plans->inverse = fftwf_plan_dft_c2r_1d (size, bins, samples.data(), FFTW_ESTIMATE);
}

RealFFT::~RealFFT()
{
    const std::lock_guard<std::mutex> lock (plannerLock());
    fftwf_destroy_plan (plans->forward);
    fftwf_destroy_plan (plans->inverse);
}

void RealFFT::forward (const float* samples, float* spectrum) const noexcept
{
    // The new-array execute leaves the input alone for an out-of-place real transform.
    fftwf_execute_dft_r2c (plans->forward, const_cast<float*> (samples), reinterpret_cast<fftwf_complex*> (spectrum));
}

void RealFFT::inverseUnscaled (float* spectrum, float* samples) const noexcept
{
    fftwf_execute_dft_c2r (plans->inverse, reinterpret_cast<fftwf_complex*> (spectrum), samples);
}

#else

struct RealFFT::Plans
{
    explicit Plans (int order) : fft (order), work ((size_t) 2 << order) {}
    juce::dsp::FFT fft;
    mutable AlignedFloats work;
};

RealFFT::RealFFT (int order) : size (1 << order), plans (std::make_unique<Plans> (order)) {}
RealFFT::~RealFFT() = default;

void RealFFT::forward (const float* samples, float* spectrum) const noexcept
{
    auto* work = plans->work.data();
    std::memcpy (work, samples, (size_t) size * sizeof (float));
    std::memset (work + size, 0, (size_t) size * sizeof (float));
    plans->fft.performRealOnlyForwardTransform (work, true);
    std::memcpy (spectrum, work, (size_t) (size + 2) * sizeof (float));
}

void RealFFT::inverseUnscaled (float* spectrum, float* samples) const noexcept
{
    auto* work = plans->work.data();
    std::memcpy (work, spectrum, (size_t) (size + 2) * sizeof (float));
    plans->fft.performRealOnlyInverseTransform (work);

    for (int i = 0; i < size; ++i)
        samples[i] = work[i] * (float) size;
}

#endif
