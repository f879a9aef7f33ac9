#include "ui/ScreenAssets.h"

#include <BinaryData.h>
#include <cstdlib>
#include <future>
#include <mutex>

namespace
{
juce::int64 backgroundCacheKey()
{
    // The key juce::ImageCache::getFromMemory uses, so that both find the same picture.
    return (juce::int64) (juce::pointer_sized_int) BinaryData::background_png;
}

juce::Image decodeBackground()
{
    // Decoded here without touching the cache: that is done on the thread that takes it.
    return juce::ImageFileFormat::loadFrom (BinaryData::background_png, (size_t) BinaryData::background_pngSize);
}

juce::Typeface::Ptr makeLatoTypeface()
{
    return juce::Typeface::createSystemTypefaceFor (BinaryData::LatoRegular_ttf, (size_t) BinaryData::LatoRegular_ttfSize);
}

#if JUCE_LINUX || JUCE_BSD
juce::Typeface::Ptr makeLatoTypefaceWithItsGlyphs()
{
    auto typeface = makeLatoTypeface();

    // A glyph's outline (and its kerning against every other glyph) is read from the font the
    // first time it is drawn, about a quarter of a millisecond each: read the printable ASCII
    // glyphs, all that the screens show, here rather than in the first paint.
    juce::String printableAscii;

    for (juce::juce_wchar c = 0x20; c < 0x7f; ++c)
        printableAscii += juce::String::charToString (c);

    typeface->getStringWidth (printableAscii);
    return typeface;
}
#endif

struct PendingLoads
{
    std::mutex lock;
    std::future<juce::Image> background;
    std::future<juce::Typeface::Ptr> typeface;
};

PendingLoads& pendingLoads()
{
    static PendingLoads loads;
    return loads;
}

/** The result of a load started earlier, waiting for it; or the load done now when none was. */
template <typename Result, typename Load>
Result takeOrLoad (std::future<Result>& pending, Load load)
{
    std::future<Result> started;

    {
        const std::lock_guard<std::mutex> hold (pendingLoads().lock);
        started = std::move (pending);
    }

    return started.valid() ? started.get() : load();
}
} // namespace

void ScreenAssets::beginLoading()
{
#if JUCE_LINUX || JUCE_BSD
    // Every text in the program is drawn in the embedded Lato (the look and feel hands it out
    // for any font), yet the first typeface JUCE makes on Linux has FreeType open every font
    // installed, to list them: some 50 ms here with 145 font files, more on a desktop with
    // many. Pointed at a font path with no fonts, JUCE lists none. Set before any other thread
    // starts, so that nothing reads the environment while it changes; a path the user set wins.
    setenv ("JUCE_FONT_PATH", "/dev/null", 0);
#endif

    auto& loads = pendingLoads();
    const std::lock_guard<std::mutex> hold (loads.lock);

    if (! loads.background.valid() && juce::ImageCache::getFromHashCode (backgroundCacheKey()).isNull())
        loads.background = std::async (std::launch::async, decodeBackground);

#if JUCE_LINUX || JUCE_BSD
    // A FreeType face may move between threads. Elsewhere the typeface holds GDI or Core Text
    // objects, made where they are used: there it is made on the message thread, as before.
    if (! loads.typeface.valid())
        loads.typeface = std::async (std::launch::async, makeLatoTypefaceWithItsGlyphs);
#endif
}

juce::Image ScreenAssets::getBackgroundImage()
{
    const auto cached = juce::ImageCache::getFromHashCode (backgroundCacheKey());

    if (cached.isValid())
        return cached;

    auto image = takeOrLoad (pendingLoads().background, decodeBackground);
    juce::ImageCache::addImageToCache (image, backgroundCacheKey());
    return image;
}

juce::Typeface::Ptr ScreenAssets::getLatoTypeface()
{
    return takeOrLoad (pendingLoads().typeface, makeLatoTypeface);
}
