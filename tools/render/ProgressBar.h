#pragma once

#include <ostream>

namespace vantorel::render
{

/** A one-line progress bar redrawn in place with '\r'; only redraws when the
    shown percentage changes. Draws nothing without a stream. */
class ProgressBar
{
public:
    explicit ProgressBar (std::ostream* terminal);
    ~ProgressBar();

    void update (double fractionDone);

    /** Ends the line, so later output starts on a fresh one. */
    void finish();

private:
    std::ostream* terminal;
    int shownPercent = -1;
};

} // namespace vantorel::render
