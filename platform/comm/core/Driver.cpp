/*
 * Supplies the default COMMPROP answer from fixed values, without asking the device; a driver that
 * offers something else overrides it. Fields not assigned here keep what the caller put in them.
 */
#include "platform/comm/core/Driver.h"

namespace sarnel::win {

// A local device sets what its DCB says.
void Driver::Properties(COMMPROP& prop) {
    prop.dwMaxBaud = BAUD_USER;
    prop.dwProvSubType = PST_RS232;
    prop.dwProvCapabilities = PCF_DTRDSR | PCF_RTSCTS | PCF_RLSD | PCF_PARITY_CHECK | PCF_XONXOFF |
                              PCF_SETXCHAR | PCF_TOTALTIMEOUTS | PCF_INTTIMEOUTS | PCF_SPECIALCHARS;
    prop.dwSettableParams =
        SP_PARITY | SP_BAUD | SP_DATABITS | SP_STOPBITS | SP_HANDSHAKING | SP_PARITY_CHECK;
    prop.dwSettableBaud = BAUD_USER;
}

} // namespace sarnel::win
