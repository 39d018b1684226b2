#pragma once
// Port-aware controls: the signal lamp, the property selector and its combo box, and the
// list of installed ports.

#include "controls/ComComboBox.h"
#include "controls/ComLed.h"
#include "controls/ComSelect.h"
#include "controls/PortList.h"
#include "controls/Timer.h"
