#include "dialog/form2.h"

namespace zel {

// The settings dialog arrives with its own change; until then settings mode
// opens nothing and the process ends cleanly.
void ShowForm2() {}

}  // namespace zel
