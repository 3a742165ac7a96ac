#include "app/StoreCalls.h"

// TEMPORARY: the conversion module is being written; until it lands the
// call succeeds without doing anything.
namespace store {

int32_t ConvertAll() { return 0; }

}  // namespace store
