#pragma once
// Whether a run ended because the guardian stopped it at its time limit.
// Its own message tells, not a clock of ours: the guardian's timer may fire
// a little before ours says the time is up.
#include "zodErrors.h"

namespace orvel {

inline bool StoppedAtTimeLimit(zod::TzodMessageList& msgs) {
    for (int32_t i = 0; i < msgs.Count(); ++i)
        if (msgs.Msgs(i)->Text() == u"Script was stopped.") return true;
    return false;
}

} // namespace orvel
