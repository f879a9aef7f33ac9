#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // The programs start as JUCE applications, and JUCE then sets Xlib up for threads and
    // ignores X errors, such as a request about a window another client has just closed.
    // Tests start JUCE the same way: otherwise Xlib's default handler ends the test at the
    // first such error, which other tests' windows coming and going on the same display
    // can cause at any moment.
    juce::JUCEApplicationBase::createInstance = &noApplication;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
