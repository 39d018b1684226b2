#pragma once
// The serial-port component: settings model, port object, errors, links, event thread,
// transfers, text forms and settings persistence. The event thread (serial/ComThread.h) and
// the overlapped transfer records (serial/Transfer.h) carry Win32-style types and are
// included where they are needed.

#include "serial/CustomSarnel.h"
#include "serial/Links.h"
#include "serial/Persistence.h"
#include "serial/Published.h"
#include "serial/SarnelError.h"
#include "serial/SettingsObjects.h"
#include "serial/SettingsTypes.h"
#include "serial/TextForms.h"
