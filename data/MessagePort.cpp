/*
 * Keeps the installed port in one atomic pointer; a message loads it once, so the null test and
 * the call see the same port.
 */
#include "data/MessagePort.h"

#include <atomic>

const char kMessageButtonConfirm[] = "確認(&X)";

namespace {
std::atomic<CMessagePort*> g_port{nullptr};
}

void SetMessagePort(CMessagePort* port) { g_port.store(port); }
CMessagePort* GetMessagePort() { return g_port.load(); }

int32_t PortShowMessage1(int32_t kind, const char* text, const char* button)
{
    CMessagePort* port = g_port.load();
    if (!port) return 2;
    return port->ShowMessage1(kind, text ? text : "", button ? button : "");
}
