// Comparing names and setting texts ignoring letter case, as the component framework does
// everywhere: only the letters a to z fold onto A to Z, independent of the locale.
#pragma once

#include <cstddef>
#include <string_view>

namespace sarnel {

constexpr char FoldAscii(char C) {
    return C >= 'a' && C <= 'z' ? char(C - 'a' + 'A') : C;
}

constexpr bool SameText(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (FoldAscii(A[I]) != FoldAscii(B[I])) return false;
    return true;
}

} // namespace sarnel
