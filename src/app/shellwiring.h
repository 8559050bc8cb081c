#pragma once
// What the main shell needs of the services that come after it in the build order: the
// profile store (order, lines in the rail, style, last tab, profile changes), the line switch,
// the player registry (the exit stops every player first) and the provider account status.

#include "shell/main/mainshellstate.h"

class LineOperations;
class PlayerRegistry;
class ProfileStore;
class ProviderAccountStatus;

struct ShellWiring
{
    ProfileStore *profiles = nullptr;
    LineOperations *lines = nullptr;
    PlayerRegistry *players = nullptr;
    ProviderAccountStatus *account = nullptr;
    std::function<QString()> logoPos;
    std::function<bool()> instantTvPending;
    std::function<void()> closeApplication;
    QHash<int, QUrl> sectionPages; // the pages of the sections this build has
    AppLifecycle *lifecycle = nullptr;
    Clock *clock = nullptr;
};

ShellServices makeShellServices(const ShellWiring &wiring);
