#include "VantorelMark.h"

namespace
{
// Proportions in units of the mark's height, measured before the lean.
struct Cut
{
    float spread; // horizontal distance from the foot to the outer top of each arm
    float broad; // horizontal width of the left stroke
    float fine; // horizontal width of the right stroke
};

constexpr Cut regularCut { 0.30f, 0.15f, 0.065f };
constexpr Cut heavyCut { 0.36f, 0.25f, 0.13f };

constexpr float footWidth = 0.05f; // the arms meet in a short flat foot instead of a needle point
constexpr float lean = 0.16f; // horizontal shift of the top relative to the foot

juce::Point<float> intersection (juce::Line<float> a, juce::Line<float> b)
{
    juce::Point<float> crossing;
    a.intersects (b, crossing);
    return crossing;
}
} // namespace

juce::Path VantorelMark::createUnitOutline (Weight weight)
{
    const auto cut = weight == Weight::heavy ? heavyCut : regularCut;
    const auto footLeft = -footWidth * 0.5f;
    const auto footRight = footWidth * 0.5f;

    const juce::Point<float> leftOuterTop (-cut.spread, 0.0f), rightOuterTop (cut.spread, 0.0f);
    const juce::Point<float> leftInnerTop (-cut.spread + cut.broad, 0.0f), rightInnerTop (cut.spread - cut.fine, 0.0f);
    const juce::Point<float> leftFoot (footLeft, 1.0f), rightFoot (footRight, 1.0f);

    // The inner edges run parallel to the outer ones and cross at the notch.
    const auto notch = intersection ({ leftInnerTop, leftInnerTop + (leftFoot - leftOuterTop) * 2.0f },
                                     { rightInnerTop, rightInnerTop + (rightFoot - rightOuterTop) * 2.0f });

    juce::Path outline;
    outline.startNewSubPath (leftOuterTop);
    outline.lineTo (leftInnerTop);
    outline.lineTo (notch);
    outline.lineTo (rightInnerTop);
    outline.lineTo (rightOuterTop);
    outline.lineTo (rightFoot);
    outline.lineTo (leftFoot);
    outline.closeSubPath();

    outline.applyTransform (juce::AffineTransform::shear (-lean, 0.0f).translated (lean, 0.0f));
    const auto bounds = outline.getBounds();
    outline.applyTransform (juce::AffineTransform::translation (-bounds.getX(), -bounds.getY()));
    return outline;
}

float VantorelMark::widthPerHeight (Weight weight)
{
    return createUnitOutline (weight).getBounds().getWidth();
}

juce::Path VantorelMark::create (Weight weight, juce::Point<float> topLeft, float height)
{
    auto mark = createUnitOutline (weight);
    mark.applyTransform (juce::AffineTransform::scale (height).translated (topLeft));
    return mark;
}
