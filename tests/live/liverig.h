#pragma once
// What the guide tests share: an active line they switch by hand, the request cap, failover
// and the test clock behind every client.

#include "sources/lines/activeline.h"
#include "sources/providers/hostfailover.h"
#include "sources/providers/providerrequestcap.h"
#include "sources/providers/xtreamsource.h"
#include "support/testclock.h"

class HandLine : public ActiveLine
{
public:
    SourceConnection line;
    QString key = QStringLiteral("a").repeated(64);

    QString accessKey() const override { return key; }
    SourceConnection connection() const override { return line; }
    // Another line: new key and address; tells like the settings store does.
    void switchTo(const QString &server, const QString &newKey)
    {
        line.server = server;
        line.hosts = {server};
        key = newKey;
        Q_EMIT changed();
    }
};

struct GuideRig
{
    TestClock clock;
    HostFailover failover{&clock};
    ProviderRequestCap cap{QString(), &clock};
    HandLine line;

    explicit GuideRig(const QString &server = QString())
    {
        line.line.server = server;
        line.line.hosts = {server};
        line.line.user = QStringLiteral("demo");
        line.line.password = QStringLiteral("secret");
    }
    CatalogueSources services() { return {&clock, &failover, &cap}; }
};
