// Finds FFTW's measured plans for the transform sizes the plug-in uses and writes them as the
// built-in wisdom (Source/FftwWisdom.h) to standard output: only the sizes where the measured
// forward and inverse pair is clearly faster than the estimated one on this machine.
//
//     vantorel-fftw-wisdom [rounds] > Source/FftwWisdom.h
//
// FFTW's measuring is itself a timing, so on a busy machine it may settle on a slower plan:
// each size is measured several times, and the candidates and the estimated plan are then
// timed in many short rounds, in turn; the fastest round of each counts.

#include "RealFFT.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int firstOrder = 4, lastOrder = 15;   // 16 ... 32768 points
constexpr double requiredGain = 0.95;           // measured at most 95 % of the estimated time
constexpr int candidates = 4;

/** Nanoseconds for one forward and inverse pair, on average over a short run of them. */
double timePair (const RealFFT& fft, AlignedFloats& samples, AlignedFloats& spectrum)
{
    const int pairs = std::max (4, (1 << 18) / fft.getSize());
    const auto start = std::chrono::steady_clock::now();

    for (int k = 0; k < pairs; ++k)
    {
        fft.forward (samples.data(), spectrum.data());
        fft.inverseUnscaled (spectrum.data(), samples.data());
        samples[0] *= 1.0f / (float) fft.getSize();   // keeps the values from growing
    }

    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::nano> (elapsed).count() / pairs;
}

std::string quoted (const std::string& wisdom)
{
    return "R\"(" + wisdom + ")\"";
}
}

int main (int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi (argv[1]) : 40;

    if (fftWisdom::libraryVersion().empty() || rounds < 1)
    {
        std::fprintf (stderr, "vantorel-fftw-wisdom: %s\n",
                      rounds < 1 ? "rounds must be a positive number" : "this build has no FFTW");
        return 1;
    }

    std::vector<std::string> kept;

    for (int order = firstOrder; order <= lastOrder; ++order)
    {
        // Each size's wisdom alone: the estimated plan from none, each measured one's recorded.
        fftWisdom::forgetAll();
        const RealFFT estimated (order);

        std::vector<std::unique_ptr<RealFFT>> measured;
        std::vector<std::string> wisdom;
        for (int c = 0; c < candidates; ++c)
        {
            fftWisdom::forgetAll();
            measured.push_back (std::make_unique<RealFFT> (order, RealFFT::Planning::measured));
            wisdom.push_back (fftWisdom::exportAll());
        }

        AlignedFloats samples ((size_t) (1 << order)), spectrum ((size_t) (1 << order) + 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (float) ((i * 7919) % 101) / 50.0f - 1.0f;

        double estimatedTime = 1.0e30;
        std::vector<double> measuredTime (candidates, 1.0e30);
        for (int round = 0; round < rounds; ++round)
        {
            estimatedTime = std::min (estimatedTime, timePair (estimated, samples, spectrum));
            for (int c = 0; c < candidates; ++c)
                measuredTime[(size_t) c] = std::min (measuredTime[(size_t) c], timePair (*measured[(size_t) c], samples, spectrum));
        }

        const auto best = (size_t) (std::min_element (measuredTime.begin(), measuredTime.end()) - measuredTime.begin());
        const bool keep = measuredTime[best] < requiredGain * estimatedTime;
        std::fprintf (stderr, "%6d points: estimated %9.1f ns, measured %9.1f ns per pair%s\n", 1 << order,
                      estimatedTime, measuredTime[best], keep ? "  (kept)" : "");

        if (keep)
            kept.push_back (wisdom[best]);
    }

    std::printf ("#pragma once\n\n"
                 "// Made by tools/fftw-wisdom: FFTW's measured plans for the transform sizes where they\n"
                 "// beat its estimated ones (see RealFFT.h). Remake it with\n"
                 "//     build/tools/vantorel-fftw-wisdom > Source/FftwWisdom.h\n"
                 "namespace builtInWisdom\n{\n");
    std::printf ("constexpr const char* fftwVersion = \"%s\";\n", fftWisdom::libraryVersion().c_str());
    std::printf ("constexpr const char* entries[] = {\n");
    for (const auto& wisdom : kept)
        std::printf ("%s,\n", quoted (wisdom).c_str());
    if (kept.empty())
        std::printf ("\"\",\n");
    std::printf ("};\n}\n");
    return 0;
}
