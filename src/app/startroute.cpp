/*
 * Picks the page that follows the intro from plain inputs. The picker is skipped only for an
 * active instant-TV profile without a PIN on an existing line; otherwise the route is the profile
 * picker or the line set-up.
 */
#include "app/startroute.h"

QString firstScreenPageName(FirstScreen screen)
{
    switch (screen) {
    case FirstScreen::mainShell: return QString::fromLatin1(kMainShellPage);
    case FirstScreen::profilePicker: return QStringLiteral("ProfilePickerPage");
    case FirstScreen::sourceSetup: break;
    }
    return QStringLiteral("SourceSetupPage");
}

bool shouldShowOnboarding(const StartRouteInputs &in)
{
    // Shown counts 0 and 1 still ask; at 2 the question stops.
    return in.tvMode && !in.marginAsked && in.marginQuestionShown < 2;
}

bool canSkipProfilePicker(const StartRouteInputs &in)
{
    if (in.profileCount <= 0 || !in.activeProfile)
        return false;
    if (!in.hasLine || !in.activeProfile->instantTv)
        return false;
    return in.activeProfile->pin.isEmpty();
}

StartDecision decideStartRoute(const StartRouteInputs &in)
{
    if (canSkipProfilePicker(in))
        return {FirstScreen::mainShell, 0, true};
    // Even without a line, working without access still leads to the picker.
    if (in.hasLine || in.withoutAccess)
        return {FirstScreen::profilePicker, 500, false};
    return {FirstScreen::sourceSetup, 500, false};
}

bool &instantTvPending()
{
    static bool pending = false;
    return pending;
}
