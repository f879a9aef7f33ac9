#pragma once

#include "words/WindowScreen.h"

#include <juce_core/juce_core.h>

/**
    The window's words: a row per screen, with its text and its action button's caption, and
    the texts every screen shares. The window and the artwork's preview of it read the same
    rows. The texts are the product's own, spelling and all.
*/
class WindowWordsTable
{
public:
    struct Row
    {
        WindowScreen screen;
        juce::String text; // the panel's text
        const char* caption; // the action button's; empty: the screen has none
    };

    static const Row& rowFor (WindowScreen screen);

    /** Above the panel on every screen. */
    static constexpr const char* heading = "VANTOREL QUELLON FIRMWARE UPDATER";
    /** The button beside the action button, on every screen. */
    static constexpr const char* changelogCaption = "SHOW CHANGELOG";
    /** The changelog window's title. */
    static constexpr const char* changelogTitle = "Changelog";
    /** The main window's title; a WordTemplate: {firmware} is the version this program carries. */
    static constexpr const char* windowTitle = "Vantorel Quellon firmware updater - version {firmware}";
    /** The panel once a session has found its Quellon. */
    static constexpr const char* unitFound = "Device connected";
};
