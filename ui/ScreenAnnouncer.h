#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

/**
    Tells a screen reader what changed on the main screen without being asked: each
    new text of the panel (a new state or a status line) and each tenth of the
    programming progress, as the bar shows it ("40%").

    Announcements are polite: they wait for what the reader is saying. Several changes
    within one turn of the message loop (a state entered and its status line set in the
    same timer tick) are announced once, as the screen shows them when the turn ends.
*/
class ScreenAnnouncer : private juce::AsyncUpdater
{
public:
    using Poster = std::function<void (const juce::String&)>;

    /** Announces through juce::AccessibilityHandler::postAnnouncement. */
    ScreenAnnouncer();
    ~ScreenAnnouncer() override;

    /** Where announcements go instead, e.g. a test's record of them. */
    void setPoster (Poster newPoster);

    void textShown (const juce::String& text);

    /** The bar's value: negative (busy) when a run of the bar begins, then the fraction done.
        Values outside a run (the bar's value before it was first shown) are not announced. */
    void progressChanged (double fraction);

private:
    void handleAsyncUpdate() override;

    Poster post;
    juce::String pendingText;
    juce::String pendingProgress;
    std::optional<int> tenthsAnnounced; // empty until the bar has begun a run

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScreenAnnouncer)
};
