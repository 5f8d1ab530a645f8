// Systems that give every program its terminal's standard output.
#include "Console.h"

namespace ostrid {

void ReachStartingTerminal() {}

} // namespace ostrid
