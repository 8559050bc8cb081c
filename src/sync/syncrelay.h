#pragma once
// The settings store and the profile services are made before the sync service (which needs
// them), so they are handed this relay: it answers the line-account questions itself and
// passes upload requests on once the service is attached. Changes reported before that are
// not uploaded; the start-up's pull comes after them anyway.

#include "core/settingsstore.h"
#include "profiles/profilessync.h"

#include <QPointer>

class SyncService;

class SyncRelay : public LinesSync, public ProfilesSync
{
public:
    void attach(SyncService *service);
    SyncService *service() const { return m_service; }

    void scheduleUpload() override;
    void uploadNow() override;
    std::optional<QString> linesAccountId(const QString &accountKey) override;
    void adoptAccount(const QString &accountId, const QList<LineMap> &lines, SyncMarks &marks) override;

private:
    QPointer<SyncService> m_service;
};
