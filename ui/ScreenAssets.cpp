#include "ui/ScreenAssets.h"

#include <BinaryData.h>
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
    auto& loads = pendingLoads();
    const std::lock_guard<std::mutex> hold (loads.lock);

    if (! loads.background.valid() && juce::ImageCache::getFromHashCode (backgroundCacheKey()).isNull())
        loads.background = std::async (std::launch::async, decodeBackground);

    if (! loads.typeface.valid())
        loads.typeface = std::async (std::launch::async, makeLatoTypeface);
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
