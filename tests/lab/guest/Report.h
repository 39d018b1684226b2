// What the guest tells the lab's host side, one line each on its console (its first UART): a
// check's verdict, a reading worth keeping, or something the host is to do on the far end of
// the guest's second UART.
#pragma once

#include <string>

namespace sarnel::lab {

// "@@LAB check NAME PASS|FAIL detail"
void Check(const std::string& name, bool passed, const std::string& detail);
// "@@LAB info NAME detail": a reading that goes into the lab's report.
void Info(const std::string& name, const std::string& detail);
// "@@LAB host send HEX" / "@@LAB host break": the host sends these bytes, or a Telnet BREAK,
// to the guest's second UART.
void HostSend(const std::string& bytes);
void HostBreak();

std::string Hex(unsigned value, int digits = 2);

} // namespace sarnel::lab
