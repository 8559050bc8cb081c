/*
 * Forwards upload requests to the sync service once it is attached, and answers line-account
 * questions directly through the line-sync functions. Before attach, and after the service is
 * gone, the upload calls do nothing.
 */
#include "sync/syncrelay.h"

#include "sync/linesync.h"
#include "sync/syncservice.h"

void SyncRelay::attach(SyncService *service)
{
    m_service = service;
}

void SyncRelay::scheduleUpload()
{
    if (m_service)
        m_service->scheduleUpload();
}

void SyncRelay::uploadNow()
{
    if (m_service)
        m_service->uploadNow();
}

std::optional<QString> SyncRelay::linesAccountId(const QString &accountKey)
{
    return ::linesAccountId(accountKey);
}

void SyncRelay::adoptAccount(const QString &accountId, const QList<LineMap> &lines, SyncMarks &marks)
{
    adoptLinesAccount(accountId, lines, marks);
}
