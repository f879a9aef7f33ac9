#include "ui/ScreenAnnouncer.h"

namespace
{
void postPolitely (const juce::String& text)
{
    // Medium, not low: on Windows a low announcement is spoken over the reader's own
    // speech, a medium one waits its turn.
    juce::AccessibilityHandler::postAnnouncement (text, juce::AccessibilityHandler::AnnouncementPriority::medium);
}
} // namespace

ScreenAnnouncer::ScreenAnnouncer() : post (postPolitely) {}

ScreenAnnouncer::~ScreenAnnouncer()
{
    cancelPendingUpdate();
}

void ScreenAnnouncer::setPoster (Poster newPoster)
{
    post = std::move (newPoster);
}

void ScreenAnnouncer::textShown (const juce::String& text)
{
    pendingText = text;
    triggerAsyncUpdate();
}

void ScreenAnnouncer::progressChanged (double fraction)
{
    // A new run of the bar (busy again) counts its tenths from the start.
    if (fraction < 0.0)
    {
        tenthsAnnounced = 0;
        pendingProgress.clear();
        return;
    }

    const int tenths = juce::jmin (10, (int) (fraction * 10.0));

    if (! tenthsAnnounced.has_value() || tenths <= *tenthsAnnounced)
        return;

    tenthsAnnounced = tenths;
    pendingProgress = juce::String (tenths * 10) + "%";
    triggerAsyncUpdate();
}

void ScreenAnnouncer::handleAsyncUpdate()
{
    // The screen's text first: it says what the percentage is about.
    for (auto* pending : { &pendingText, &pendingProgress })
    {
        if (pending->isNotEmpty() && post != nullptr)
            post (*pending);

        pending->clear();
    }
}
