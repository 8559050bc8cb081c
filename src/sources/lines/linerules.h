#pragma once
// The line logic the settings store asks for: how loaded lines are settled, how a line is
// activated, the fingerprints sync compares, and the failover that follows the active line's
// addresses.

#include "core/settingsstore.h"

class HostFailover;

class LineRules : public SettingsLineRules
{
public:
    explicit LineRules(HostFailover &failover);

    Settled settleLoadedLines(LineSettings &lines, qint64 nowMs) override;
    void activate(LineSettings &lines, const LineMap &line) override;
    QString fingerprint(const LineMap &line) const override;
    // The failover takes the active list with its fallback to the main address and learns
    // whether addresses must stay unnamed.
    void hostsChanged(const LineSettings &lines) override;

private:
    HostFailover &m_failover;
};
