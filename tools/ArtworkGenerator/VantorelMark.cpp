#include "VantorelMark.h"

namespace
{
// In units of the mark's height, before the lean.
constexpr float armSpread = 0.34f; // horizontal distance from the foot to the outer top of each arm

struct Strokes
{
    float broad; // horizontal width of the left stroke
    float fine; // horizontal width of the right stroke
};

constexpr Strokes regularStrokes { 0.17f, 0.075f };
constexpr Strokes heavyStrokes { 0.24f, 0.13f };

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
    const auto strokes = weight == Weight::heavy ? heavyStrokes : regularStrokes;
    const auto footLeft = -footWidth * 0.5f;
    const auto footRight = footWidth * 0.5f;

    const juce::Point<float> leftOuterTop (-armSpread, 0.0f), rightOuterTop (armSpread, 0.0f);
    const juce::Point<float> leftInnerTop (-armSpread + strokes.broad, 0.0f), rightInnerTop (armSpread - strokes.fine, 0.0f);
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
