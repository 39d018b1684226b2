#pragma once
// The serial-port component: settings model, port object, errors, links, event thread,
// transfers, text forms and settings persistence.

#include "serial/ComThread.h"
#include "serial/CustomSarnel.h"
#include "serial/Links.h"
#include "serial/Persistence.h"
#include "serial/Published.h"
#include "serial/SarnelError.h"
#include "serial/SettingsObjects.h"
#include "serial/SettingsTypes.h"
#include "serial/TextForms.h"
#include "serial/Transfer.h"
