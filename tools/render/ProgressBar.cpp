/*
 * Draws a 40-column bar on one terminal line, redrawn with a carriage return whenever the whole
 * percentage changes. finish(), which the destructor also calls, ends the line and detaches the
 * stream, so later updates draw nothing.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <string>

namespace vantorel::render
{

ProgressBar::ProgressBar (std::ostream* t) : terminal (t) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update (double fractionDone)
{
    if (terminal == nullptr)
        return;

    // The clamp turns out-of-range fractions into 0 or 100. A fraction of 0.257 shows 25 %, which
    // fills 10 columns.
    const int percent = std::clamp ((int) (fractionDone * 100.0), 0, 100);

    if (percent == shownPercent)
        return;

    shownPercent = percent;
    constexpr int width = 40;
    const int filled = percent * width / 100;

    *terminal << "\rRendering [" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '.')
              << "] " << (percent < 10 ? "  " : percent < 100 ? " " : "") << percent << "%" << std::flush;
}

void ProgressBar::finish()
{
    // A newline is written only if a bar was actually drawn.
    if (terminal != nullptr && shownPercent >= 0)
        *terminal << "\n" << std::flush;

    shownPercent = -1;
    terminal = nullptr;
}

} // namespace vantorel::render
