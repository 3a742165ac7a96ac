// The transport's time-outs for rows that talk to a loopback server and do
// not test a time-out: connecting and a stall are allowed kLoadedWaitMs.
#pragma once
#include "platform/net/H_Http.h"
#include "support/LoadBounds.h"

namespace testsupport {

inline HttpTransportOptions TransportForLoad()
{
    HttpTransportOptions o;
    o.connectTimeoutMs = kLoadedWaitMs;
    o.stallTimeoutMs = kLoadedWaitMs;
    return o;
}

}  // namespace testsupport
