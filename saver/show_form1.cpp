/*
 * Supplies the engine's own player to the ShowForm1 overload that takes one.
 */
#include "saver/engine_player.h"
#include "saver/form1.h"

namespace zel {

void ShowForm1() {
    ShowForm1(CreateEnginePlayer());
}

}  // namespace zel
