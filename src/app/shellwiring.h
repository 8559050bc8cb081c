#pragma once
// The shell's ports over the real services that come after it in the build order: the
// profile store (order, lines in the rail, style, last tab, profile changes), the line switch,
// the player registry (the exit stops every player first), the brand and the provider
// account status.

#include "shell/main/mainshellstate.h"

#include <functional>

class Branding;
class LineOperations;
class PauseResume;
class PlayerRegistry;
class ProfileServices;
class ProviderAccountStatus;

struct ShellWiring
{
    ProfileServices *profiles = nullptr;
    LineOperations *lines = nullptr;
    PlayerRegistry *players = nullptr;
    ProviderAccountStatus *account = nullptr;
    SettingsStore *settings = nullptr;
    AppLifecycle *lifecycle = nullptr;
    PauseResume *pauseResume = nullptr;
    const Branding *branding = nullptr;
    Clock *clock = nullptr;
    std::function<bool()> instantTvPending; // the start route opened the shell directly
    std::function<void()> closeApplication;
    QHash<int, QUrl> sectionPages; // the pages of the sections this build has
};

// The ports and what they stand on, owned by `parent`. Every service the wiring names must be
// there: a missing one is a fault of the composition root and stops the start here.
ShellPorts *makeShellPorts(const ShellWiring &wiring, QObject *parent);
