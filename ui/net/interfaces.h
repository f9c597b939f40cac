// The addresses of this computer's network interfaces, for the host to say where a guest can
// find it (ui::JoinAddresses picks those a guest can reach).
#pragma once

#include <string>
#include <vector>

namespace ui::net {

// Every address of every interface that is up, IPv4 dotted and IPv6 as the system spells it
// (without a link-local one's zone); none where the system cannot say.
std::vector<std::string> InterfaceAddresses();

} // namespace ui::net
