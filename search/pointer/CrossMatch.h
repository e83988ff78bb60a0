#pragma once

// The cross-match of a run's two lists, the last step of the window's run
// and of the layout run: a hit is marked when the other list holds a hit at
// the same position.

#include <cstddef>
#include <vector>

namespace varnis {

// Walks two lists in ascending position, the set-off list strictly (a
// position holds one pointer), and calls markLength(i) and markSetOff(j) for
// every length hit i whose position set-off hit j shares. positionOfLength(i)
// and positionOfSetOff(j) give the positions. One merge pass gives the marks
// that comparing every hit with every other would.
template <class LengthPosition, class SetOffPosition, class MarkLength, class MarkSetOff>
void ForEachCommonPosition(std::size_t lengthCount, LengthPosition positionOfLength,
                           std::size_t setOffCount, SetOffPosition positionOfSetOff,
                           MarkLength markLength, MarkSetOff markSetOff) {
    std::size_t j = 0;
    for (std::size_t i = 0; i < lengthCount; ++i) {
        const auto position = positionOfLength(i);
        while (j < setOffCount && positionOfSetOff(j) < position)
            ++j;
        if (j < setOffCount && positionOfSetOff(j) == position) {
            markLength(i);
            markSetOff(j);
        }
    }
}

// The marks of both lists, in ForEachCommonPosition's order, each resized
// to its list's size.
template <class LengthPosition, class SetOffPosition>
void MarkCommonPositions(std::size_t lengthCount, LengthPosition positionOfLength,
                         std::size_t setOffCount, SetOffPosition positionOfSetOff,
                         std::vector<bool>& lengthMarks, std::vector<bool>& setOffMarks) {
    lengthMarks.assign(lengthCount, false);
    setOffMarks.assign(setOffCount, false);
    ForEachCommonPosition(
        lengthCount, positionOfLength, setOffCount, positionOfSetOff,
        [&lengthMarks](std::size_t i) { lengthMarks[i] = true; },
        [&setOffMarks](std::size_t j) { setOffMarks[j] = true; });
}

} // namespace varnis
