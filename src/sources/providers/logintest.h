#pragma once
// The check of an Xtream-Codes account before its line is stored: one request of its own,
// outside failover and request cap, no retry, no log line. Every failure becomes a verdict.

#include "core/enums.h"

#include <QFuture>
#include <QString>

class Clock;

constexpr int kLoginTestConnectTimeoutMs = 10000;
constexpr int kLoginTestReceiveTimeoutMs = 10000;

// The texts exactly as handed over: no trimming of user or password.
QFuture<ZugangBefund> testXtreamLogin(const QString &server, const QString &password, const QString &user,
                                      Clock *clock = nullptr);
// The verdict for one answer (body of any status). Exposed for the callers' own checks.
ZugangBefund judgeLoginReply(const QByteArray &body);
