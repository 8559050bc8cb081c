#pragma once
// The check of an Xtream-Codes account before its line is stored: one request of its own,
// outside failover and request cap, no retry, no log line. Every failure becomes a verdict.

#include "core/enums.h"

#include <QFuture>
#include <QString>

class Clock;

constexpr int kLoginTestConnectTimeoutMs = 10000;
constexpr int kLoginTestReceiveTimeoutMs = 10000;

// What is checked, by name, so that user and password cannot trade places at a call:
// testXtreamLogin({.address = a, .user = u, .password = p}).
struct XtreamLogin
{
    QString address;
    QString user;
    QString password;
};

// The texts exactly as handed over: no trimming of user or password.
QFuture<ZugangBefund> testXtreamLogin(const XtreamLogin &login, Clock *clock = nullptr);
// The verdict for one answer (body of any status). Exposed for the callers' own checks.
ZugangBefund judgeLoginReply(const QByteArray &body);
