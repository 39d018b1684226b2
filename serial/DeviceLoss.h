#pragma once
// How the event thread tells the port that its device vanished: it posts a call to the GUI
// thread through a notice that the port holds too. The port clears Port at every close and
// when it is freed, so a call still queued then does nothing. Port is read and cleared on
// the GUI thread only.

namespace sarnel {

class TCustomSarnel;

struct TLossNotice {
    TCustomSarnel* Port;
};

} // namespace sarnel
