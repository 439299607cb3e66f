/*
 * Checks the contrast formulas against known values, then measures the colours of the switch,
 * slider, button and surface against their backgrounds. The second test goes through light and
 * dark with normal and increased contrast, and asks a minimum ratio that depends on the contrast
 * setting. It computes with colours only and draws nothing, so a changed colour shows here without
 * a window.
 */
#include "DesignContrast.h"
#include "DesignGeometry.h"
#include "DesignTokens.h"

#include <gtest/gtest.h>

namespace rovelin {
namespace {

TEST(DesignContrast, LuminanceAndRatioAreWcags) {
    EXPECT_DOUBLE_EQ(relativeLuminance(QColor(Qt::black)), 0.0);
    EXPECT_DOUBLE_EQ(relativeLuminance(QColor(Qt::white)), 1.0);
    // White on black is (1 + 0.05) / (0 + 0.05) = 21, the largest ratio the formula can give.
    EXPECT_NEAR(contrastRatio(QColor(Qt::white), QColor(Qt::black)), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(QColor("#767676"), QColor(Qt::white)), 4.54, 0.01);
    // The lighter colour goes on top of the fraction whichever comes first, so the order of
    // arguments must not matter.
    EXPECT_DOUBLE_EQ(contrastRatio(QColor("#123456"), QColor("#ABCDEF")), contrastRatio(QColor("#ABCDEF"), QColor("#123456")));
}

// Every part that says a control's state against what it sits on: the card
// (surface) and, for a knob, its track; in light, dark and high contrast.
TEST(DesignContrast, EveryControlsPartsStandOutFromWhatTheySitOn) {
    for (const DesignAppearance appearance : {DesignAppearance::light, DesignAppearance::dark}) {
        for (const bool more : {false, true}) {
            SCOPED_TRACE(std::string(appearance == DesignAppearance::dark ? "dark" : "light") +
                         (more ? ", high contrast" : ""));
            const double needed = more ? controlContrastIncreased : controlContrast;
            const QColor card = DesignTokens::surface().resolve(appearance);
            const QColor off = controlTrackColor(appearance, more);
            const QColor on = controlAccentColor(appearance, more);
            struct Part {
                const char* name;
                QColor part;
                QColor ground;
            };
            // The names do more than label a failure: a row with the word outline in its name is
            // measured under increased contrast only, so a new row's name has to be chosen with
            // that in mind. The switch's knobs are measured against their track, not the card.
            const Part parts[] = {
                {"off switch's track on the card", off, card},
                {"on switch's track on the card", on, card},
                {"knob on the off track", knobColorOn(off, needed), off},
                {"knob on the on track", knobColorOn(on, needed), on},
                {"slider's empty bar on the card", off, card},
                {"slider's knob on the card", on, card},
                // (The knob is 20 px across on a 6 px bar: it stands out from the card around it.)
                {"slider's filled bar on the card", DesignTokens::text().resolve(appearance), card},
                {"a surface outline on the paper", DesignTokens::color(surfaceOutlineToken(true)).resolve(appearance),
                 DesignTokens::paper().resolve(appearance)},
                {"a button's outline on the card",
                 DesignTokens::color(*buttonLook(DesignButtonState{.increaseContrast = true}).outline).resolve(appearance),
                 card},
            };
            for (const Part& p : parts) {
                // The outline is drawn only under high contrast.
                if (std::string(p.name).find("outline") != std::string::npos && !more) continue;
                EXPECT_GE(contrastRatio(p.part, p.ground), needed) << p.name;
            }
            // Strictly greater: meeting the higher minimum is not enough if the setting leaves the
            // colour as it was.
            if (more) {
                EXPECT_GT(contrastRatio(controlTrackColor(appearance, true), card),
                          contrastRatio(controlTrackColor(appearance, false), card))
                    << "high contrast strengthens the track";
                EXPECT_GT(contrastRatio(controlAccentColor(appearance, true), card),
                          contrastRatio(controlAccentColor(appearance, false), card))
                    << "and the accent";
            }
        }
    }
}

} // namespace
} // namespace rovelin
