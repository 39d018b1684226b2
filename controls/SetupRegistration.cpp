// Compiled into every program that links sarnel_controls (an interface source of the
// library), so that TCustomSarnel::RunSetupDialog finds the dialog without a call in main().
#include "controls/ComSetupFrm.h"

namespace {

const bool setupDialogRegistered = (sarnel::RegisterSetupDialog(), true);

} // namespace
