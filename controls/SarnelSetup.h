#pragma once
// The port setup dialog and its entry points (ExecuteSetupDialog; TCustomSarnel's
// RunSetupDialog once sarnel_controls is linked).

#include "controls/ComSetupFrm.h"
