// Registers the setup dialog when the shared library loads (a static library compiles this
// into each program that links it), so that TCustomSarnel::RunSetupDialog finds the dialog
// without a call in main().
#include "controls/ComSetupFrm.h"

namespace {

const bool setupDialogRegistered = (sarnel::RegisterSetupDialog(), true);

} // namespace
