#pragma once
// Play addresses handed over by a provider (playlist lines, portal links, library media)
// go to the player as they are. Only network addresses are accepted: a file path or any
// other scheme in a provider's answer would make the player open something on this machine.

#include <QString>

enum class PlayAddressSchemes {
    Web,       // http and https only
    Streaming, // http, https and the streaming schemes rtmp, rtmps, rtsp, rtp, udp
};

bool isNetworkPlayAddress(const QString &address, PlayAddressSchemes schemes);

// The log line of a refused address; the address is masked by the log.
void logRefusedPlayAddress(const QString &source, const QString &address, int count = 1);
