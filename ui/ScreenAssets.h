#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The main screen's background picture and the typeface of its look and feel.

    These two take most of the time the window needs to come up: the picture is a
    1200 x 800 PNG to decode, and on Linux the first typeface made has FreeType open
    every font installed on the system. beginLoading() starts both on threads of their
    own, so that they load while the message thread connects to the display and builds
    the window; each getter then waits for its load to finish. Without beginLoading()
    the getters load on the calling thread, as before. The typeface is loaded ahead
    only on Linux, where its cost lies.
*/
class ScreenAssets
{
public:
    /** Starts loading both; later calls, before the getters take the results, do nothing.
        On Linux it also keeps JUCE from listing the system's fonts, which the program never
        uses: call it before any other thread has started. */
    static void beginLoading();

    /** The background picture, decoded once and kept in juce::ImageCache. */
    static juce::Image getBackgroundImage();

    /** The embedded Lato Regular: the one started by beginLoading() the first time, a new one after. */
    static juce::Typeface::Ptr getLatoTypeface();
};
