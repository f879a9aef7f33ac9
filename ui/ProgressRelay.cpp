#include "ui/ProgressRelay.h"

namespace
{
// The bar repaints itself about every 30 ms; copying at the same pace means it
// never shows a value more than a frame old.
constexpr int pollIntervalMs = 30;
} // namespace

ProgressRelay::ProgressRelay (const std::atomic<double>& sourceValue)
    : source (sourceValue),
      displayedValue (sourceValue.load())
{
    startTimer (pollIntervalMs);
}

ProgressRelay::~ProgressRelay()
{
    stopTimer();
}

void ProgressRelay::update() noexcept
{
    displayedValue = source.load();
}

void ProgressRelay::timerCallback()
{
    update();
}
