// The running test program's own path, for tests that start it again as a
// copy running one test.
#pragma once
#include <string>

namespace testsupport {

// The path in CP932, as platform/proc takes arguments; "" when unknown.
std::string selfProgram();

}  // namespace testsupport
