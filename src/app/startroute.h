#pragma once
// Which screen comes first once the intro has finished: the picture-margin question (TV mode,
// at most twice), then the main shell directly (instant start), the profile picker, or the
// set-up page of the first access line.

#include <QString>

#include <functional>
#include <optional>

struct SettingsValues;

// What the start route needs of the profiles: their number and the active one's start flag
// and PIN.
struct StartProfile
{
    bool instantTv = false;
    QString pin; // empty: no PIN
};
struct StartRouteInputs
{
    bool tvMode = false;
    bool marginAsked = false;
    int marginQuestionShown = 0;
    bool withoutAccess = false;
    bool hasLine = false;
    int profileCount = 0;
    std::optional<StartProfile> activeProfile;
};

enum class FirstScreen { mainShell, profilePicker, sourceSetup };

// The registered names of the first screens' pages.
QString firstScreenPageName(FirstScreen screen);
inline constexpr const char *kOnboardingPage = "OnboardingPage";
inline constexpr const char *kMainShellPage = "MainShell";

struct StartDecision
{
    FirstScreen screen;
    int transitionMs; // 0: none; else a fade of that length
    bool setsInstantTvPending;
};

bool shouldShowOnboarding(const StartRouteInputs &in);
bool canSkipProfilePicker(const StartRouteInputs &in);
StartDecision decideStartRoute(const StartRouteInputs &in);

// Set when the start route opens the shell directly; the live TV page clears it.
bool &instantTvPending();
