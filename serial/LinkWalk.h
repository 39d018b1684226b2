#pragma once
// One walk over a port's attached links, in attach order. A hook called during the walk may
// detach links (its own included): the walk's place moves with the list, so no link is
// skipped or visited twice, and a detached link is not visited. Links attached meanwhile
// come after the walk's end. The walk ends early once the port was closed, opened or freed
// on this thread: what it announced is no longer so, and a freed list must not be read.
//
// Walks in progress are kept per thread, so no lock: links are attached and detached on the
// GUI thread, and a hook that detaches runs on the thread of the walk it is inside.

#include "serial/DeliveryGuard.h"

#include <cstddef>
#include <vector>

namespace sarnel {

class TComLink;
class TCustomSarnel;

class TLinkWalk {
public:
    TLinkWalk(const TCustomSarnel& Port, const std::vector<TComLink*>& List) noexcept;
    ~TLinkWalk();
    TLinkWalk(const TLinkWalk&) = delete;
    TLinkWalk& operator=(const TLinkWalk&) = delete;

    // The next link to visit; nullptr at the end or once the walk was abandoned.
    TComLink* Next() noexcept;
    bool Abandoned() const noexcept { return FGuard.Abandoned(); }

    // DetachLink: the link at Position of Port's list is taken off.
    static void Detached(const TCustomSarnel& Port, std::size_t Position) noexcept;

private:
    TDeliveryGuard FGuard;
    const TCustomSarnel* FPort;
    const std::vector<TComLink*>& FList;
    std::size_t FNext = 0; // position of the next link to visit
    std::size_t FEnd;      // one past the last link to visit
    TLinkWalk* FOuter;
};

} // namespace sarnel
