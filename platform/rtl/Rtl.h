#pragma once

// The component framework in one include.
#include "platform/rtl/Component.h"
#include "platform/rtl/EnumNames.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormData.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/PropertyTable.h"
#include "platform/rtl/SameText.h"
#include "platform/rtl/Set.h"
#include "platform/rtl/TextCodec.h"
