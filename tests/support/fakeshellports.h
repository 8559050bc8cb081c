#pragma once
// The shell's ports as a test sets them: plain fields for what the profile store, the
// application and the account status would answer, and records of what the shell asked.

#include "core/applifecycle.h"
#include "core/branding.h"
#include "core/pauseresume.h"
#include "shell/main/mainshellstate.h"

#include <QFuture>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

struct FakeShellPorts
{
    // The profile store.
    QList<int> order;
    bool linesInRail = true;
    bool startFlag = true;
    Optik style = Optik::klassisch;
    int profiles = 1;
    QString profileName;
    int profileAvatar = 0;
    QList<int> lastTabs;
    std::function<void()> onFlush;
    // The application.
    std::function<QFuture<void>(const QString &id)> switchLine; // unset: the switch ends at once
    QStringList stopped;
    int closes = 0;
    QString logoPos;
    bool instantTv = false;
    // The provider account.
    std::optional<int> daysLeft;

    AppLifecycle lifecycle;
    std::unique_ptr<PauseResume> pause; // made with the first ports, on their clock
    Branding branding{QString()};         // no brand: the product's own look

    class Profiles : public ShellProfilePort
    {
    public:
        explicit Profiles(FakeShellPorts &f) : m_f(f) {}
        QList<int> storedSectionOrder() const override { return m_f.order; }
        bool linesInRail() const override { return m_f.linesInRail; }
        bool startFlag() const override { return m_f.startFlag; }
        Optik startStyle() const override { return m_f.style; }
        int profileCount() const override { return m_f.profiles; }
        QString activeProfileName() const override { return m_f.profileName; }
        QString activeProfileId() const override { return m_f.profileName.toLower(); }
        int activeProfileAvatar() const override { return m_f.profileAvatar; }
        void setLastTab(int section) override { m_f.lastTabs.append(section); }
        void flushPrefs() override
        {
            if (m_f.onFlush)
                m_f.onFlush();
        }

    private:
        FakeShellPorts &m_f;
    };
    class App : public ShellAppPort
    {
    public:
        explicit App(FakeShellPorts &f) : m_f(f) {}
        QFuture<void> switchLine(const QString &id) override
        {
            return m_f.switchLine ? m_f.switchLine(id) : QtFuture::makeReadyFuture();
        }
        void stopAllPlayers(const QString &reason) override { m_f.stopped.append(reason); }
        void closeApplication() override { ++m_f.closes; }
        QString logoPos() const override { return m_f.logoPos; }
        bool instantTvPending() const override { return m_f.instantTv; }

    private:
        FakeShellPorts &m_f;
    };
    class Account : public ShellAccountPort
    {
    public:
        explicit Account(FakeShellPorts &f) : m_f(f) {}
        std::optional<int> daysLeft() const override { return m_f.daysLeft; }

    private:
        FakeShellPorts &m_f;
    };
    Profiles profilePort{*this};
    App appPort{*this};
    Account accountPort{*this};

    // Ports on these fakes; `later` holds the hooks of the subsystems the build lacks.
    std::unique_ptr<ShellPorts> make(SettingsStore &settings, Clock &clock, QHash<int, QUrl> sectionPages,
                                     ShellServices later = {})
    {
        if (!pause)
            pause = std::make_unique<PauseResume>(&clock);
        auto ports = std::make_unique<ShellPorts>(settings, clock, lifecycle, *pause, branding, profilePort,
                                                  appPort, accountPort, std::move(sectionPages));
        ports->setLater(std::move(later));
        return ports;
    }
};
