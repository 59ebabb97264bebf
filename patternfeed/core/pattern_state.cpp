/*
 * Keeps the single PatternState that all callers share, built on first use.
 */
#include "core/pattern_state.h"

namespace patternfeed {

PatternState& patternState() {
    static PatternState state;
    return state;
}

}  // namespace patternfeed
