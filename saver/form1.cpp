#include "saver/form1.h"

namespace zel {

// The saver window arrives with its own change; until then saver mode opens
// nothing and the process ends cleanly.
void ShowForm1() {}

}  // namespace zel
