#include "platform/vpnengine.h"

namespace platform {

std::unique_ptr<VpnEngine> makeVpnEngine()
{
    // Neither desktop platform ships a VPN engine of this player: the system's VPN is the way there.
    return nullptr;
}

} // namespace platform
