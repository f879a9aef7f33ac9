/*
 * Gives screen readers the panel's text through a handler that keeps no copy: title and value are
 * both read from the PanelText at each query. setText stores the new string, then tells the
 * handler, if there is one, that both changed.
 */
#include "ui/PanelText.h"

namespace
{
class PanelTextValue : public juce::AccessibilityTextValueInterface
{
public:
    explicit PanelTextValue (const PanelText& panelText) : panel (panelText) {}

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return panel.getText(); }
    void setValueAsString (const juce::String&) override {}

private:
    const PanelText& panel;
};

// As for a JUCE Label, the text is both the title and the value: a screen reader
// speaks it whichever of the two it reads for static text.
class PanelTextHandler : public juce::AccessibilityHandler
{
public:
    explicit PanelTextHandler (PanelText& panelText)
        : AccessibilityHandler (panelText,
                                juce::AccessibilityRole::staticText,
                                {},
                                { std::make_unique<PanelTextValue> (panelText) }),
          panel (panelText)
    {
    }

    juce::String getTitle() const override { return panel.getText(); }

private:
    const PanelText& panel;
};
} // namespace

PanelText::PanelText()
{
    setInterceptsMouseClicks (false, false);
}

void PanelText::setText (const juce::String& newText)
{
    if (newText == text)
        return;

    // Stored before the events go out, because a reader that answers them by asking again gets
    // this field through the handler.
    text = newText;

    // Null while the component is in no window; the text is kept all the same, and a handler made
    // later reads it.
    if (auto* handler = getAccessibilityHandler())
    {
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::titleChanged);
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    }
}

std::unique_ptr<juce::AccessibilityHandler> PanelText::createAccessibilityHandler()
{
    return std::make_unique<PanelTextHandler> (*this);
}
